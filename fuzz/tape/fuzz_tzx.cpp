// TZX files: the input is the whole file, signature included.
#include "fuzz/tape/TapeFuzzCommon.hpp"
#include "tape/Tape_TZX.hpp"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  TapeFuzz::writeTempFile(nullptr, 0, data, size);
  Tamrovex::Tape_TZX *tape = nullptr;
  try {
    tape = new Tamrovex::Tape_TZX(TapeFuzz::tempFileName(), 1);
  }
  catch (std::exception&) {
    return 0;
  }
  uint64_t n =
      TapeFuzz::playWholeTape(*tape, 1, TapeFuzz::maxPlayedSamples, 4096U);
  TapeFuzz::checkSkippedEnd(*tape, n, TapeFuzz::maxPlayedSamples);
  // Rewinding must give the same start again; forward seeks are ignored.
  tape->seek(5.0);
  tape->seekToCuePoint(false, 1.0);
  TapeFuzz::check(tape->getPosition() == 0.0);
  TapeFuzz::playWholeTape(*tape, 1, 20000U);
  delete tape;
  return 0;
}
