// Native tape files: the input is the whole file, opened read/write. The
// whole tape is played, then the last bytes of the input drive a short
// script of cue point, seek and record operations on the same tape.
#include "fuzz/tape/TapeFuzzCommon.hpp"
#include "tape/Tape_Tamrovex.hpp"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  TapeFuzz::writeTempFile(nullptr, 0, data, size);
  int bitsPerSample = 1 << (size & 3);
  Tamrovex::Tape_Tamrovex *tape = nullptr;
  try {
    tape = new Tamrovex::Tape_Tamrovex(TapeFuzz::tempFileName(), 1, 24000L,
                                       bitsPerSample);
  }
  catch (std::exception&) {
    TapeFuzz::check(false);  // any existing file is accepted
    return 0;
  }
  try {
    if (TapeFuzz::playWholeTape(*tape, bitsPerSample, 4000000U) < 4000000U)
      TapeFuzz::check(tape->getPosition() == tape->getLength());
    size_t nOps = (size < 16 ? size : 16);
    for (size_t i = size - nOps; i < size; i++) {
      uint8_t op = data[i];
      double t = double(op >> 3) * 0.01;
      switch (op & 7) {
      case 0:
        tape->addCuePoint();
        break;
      case 1:
        tape->deleteNearestCuePoint();
        break;
      case 2:
        tape->seekToCuePoint(true, t);
        break;
      case 3:
        tape->seekToCuePoint(false, t);
        break;
      case 4:
        tape->seek(t);
        break;
      case 5:
        tape->record();
        tape->setIsMotorOn(true);
        for (int j = 0; j < (op >> 3) * 300; j++) {
          tape->setInputSignal(j * 37);
          tape->runOneSample();
        }
        tape->stop();
        break;
      case 6:
        tape->deleteAllCuePoints();
        break;
      default:
        tape->play();
        tape->setIsMotorOn(true);
        for (int j = 0; j < (op >> 3) * 500; j++)
          tape->runOneSample();
        tape->setIsMotorOn(false);
        break;
      }
      TapeFuzz::check(tape->getPosition() <= tape->getLength());
      int level = tape->getOutputSignal();
      TapeFuzz::check(level >= 0 && level < (1 << bitsPerSample));
    }
  }
  catch (std::exception&) {
    // A failed write of the temporary file is reported, not a fault.
  }
  delete tape;
  return 0;
}
