// TAP files: a valid 19-byte header block is put in front of the input, so
// that every input is accepted and its bytes are played as TAP blocks.
#include "fuzz/tape/TapeFuzzCommon.hpp"
#include "tape/Tape_TZX.hpp"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  // Length 19, flag 0, 17 header bytes, checksum: exclusive-or 0.
  static const uint8_t headerBlock[21] = { 0x13, 0x00, 0x00, 0x03, 'f',  'u',
                                           'z',  'z',  ' ',  ' ',  ' ',  ' ',
                                           ' ',  ' ',  0x02, 0x00, 0x00, 0x80,
                                           0x00, 0x80, 0x00 };
  static uint8_t prefix[21];
  uint8_t crc = 0;
  for (int i = 0; i < 20; i++) {
    prefix[i] = headerBlock[i];
    if (i >= 2)
      crc = uint8_t(crc ^ prefix[i]);
  }
  prefix[20] = crc;
  TapeFuzz::writeTempFile(prefix, sizeof(prefix), data, size);
  Tamrovex::Tape_TZX *tape = nullptr;
  try {
    tape = new Tamrovex::Tape_TZX(TapeFuzz::tempFileName(), 1);
  }
  catch (std::exception&) {
    TapeFuzz::check(false);  // the header block is always valid
    return 0;
  }
  TapeFuzz::check(tape->getSampleRate() == 53030L);
  uint64_t n =
      TapeFuzz::playWholeTape(*tape, 1, TapeFuzz::maxPlayedSamples, 4096U);
  TapeFuzz::checkSkippedEnd(*tape, n, TapeFuzz::maxPlayedSamples);
  delete tape;
  return 0;
}
