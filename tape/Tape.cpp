#include "tape/Tape.hpp"

#include "common/Exception.hpp"
#include "tape/Tape_EPTE.hpp"
#include "tape/Tape_SoundFile.hpp"
#include "tape/Tape_Tamrovex.hpp"
#include "tape/Tape_TZX.hpp"

namespace Tamrovex {

  Tape::Tape(int bitsPerSample)
    : sampleRate(24000),
      fileBitsPerSample(1U),
      sampleSize(int32_t(bitsPerSample)),
      isReadOnly(true),
      isPlaybackOn(false),
      isRecordOn(false),
      isMotorOn(false),
      tapeLength(0U),
      tapePosition(0U),
      inputSignal(0),
      outputSignal(0)
  {
    if (!(bitsPerSample == 1 || bitsPerSample == 2 ||
          bitsPerSample == 4 || bitsPerSample == 8))
      throw Exception("invalid tape sample size");
  }

  Tape::~Tape()
  {
  }

  void Tape::runOneSample_()
  {
  }

  void Tape::setIsMotorOn(bool isOn)
  {
    isMotorOn = isOn;
  }

  void Tape::stop()
  {
    isPlaybackOn = false;
    isRecordOn = false;
  }

  void Tape::seek(double t)
  {
    (void) t;
  }

  void Tape::seekToCuePoint(bool isForward, double t)
  {
    (void) isForward;
    (void) t;
  }

  void Tape::addCuePoint()
  {
  }

  void Tape::deleteNearestCuePoint()
  {
  }

  void Tape::deleteAllCuePoints()
  {
  }

  Tape *openTapeFile(const char *fileName, int mode,
                     long sampleRate, int bitsPerSample)
  {
    if (mode == 3)
      return new Tape_Tamrovex(fileName, 3, sampleRate, bitsPerSample);
    // The TZX and EPTE readers recognise their files by a signature, the
    // sound file reader takes whatever the sound library recognises, and the
    // native reader accepts any file, so it comes last. Only its failure
    // reaches the caller.
    try {
      return new Tape_TZX(fileName, bitsPerSample);
    }
    catch (...) {
    }
    try {
      return new Tape_EPTE(fileName, bitsPerSample);
    }
    catch (...) {
    }
    try {
      return new Tape_SoundFile(fileName, mode, bitsPerSample);
    }
    catch (...) {
    }
    return new Tape_Tamrovex(fileName, mode, sampleRate, bitsPerSample);
  }

}       // namespace Tamrovex
