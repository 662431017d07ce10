// EPTE/TAPir files: the input is the whole file. Inputs of at least 160
// bytes get the signature written over offsets 128 to 159, so that most
// inputs reach the player; shorter ones test the recognition.
#include "fuzz/tape/TapeFuzzCommon.hpp"
#include "tape/Tape_EPTE.hpp"

#include <cstring>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::vector<uint8_t> buf(data, data + size);
  if (buf.size() >= 160 && (buf[0] & 0x01) == 0)
    std::memcpy(&buf[128], "ENTERPRISE 128K TAPE FILE       ", 32);
  TapeFuzz::writeTempFile(nullptr, 0, buf.data(), buf.size());
  // Sample size from the input, so that all signal widths are played.
  int bitsPerSample = 1 << (size & 3);
  Tamrovex::Tape_EPTE *tape = nullptr;
  try {
    tape = new Tamrovex::Tape_EPTE(TapeFuzz::tempFileName(), bitsPerSample);
  }
  catch (std::exception&) {
    return 0;
  }
  TapeFuzz::playWholeTape(*tape, bitsPerSample, TapeFuzz::maxPlayedSamples);
  delete tape;
  return 0;
}
