/*
 * Holds the base class the tape readers share and chooses the reader for a file. The base keeps
 * only the switches and the signal state, so its position and cue point calls do nothing until a
 * reader overrides them. To open an existing file, openTapeFile() has identifyTapeFile() run the
 * probes and constructs the reader that matches the answer. The reader gets the file's name, not
 * an open handle, because the probing has closed its own by then.
 */
#include "tape/Tape.hpp"

#include "common/Exception.hpp"
#include "tape/Tape_EPTE.hpp"
#include "tape/Tape_SoundFile.hpp"
#include "tape/Tape_Tamrovex.hpp"
#include "tape/Tape_TZX.hpp"

#include <cstdio>

#include <sys/stat.h>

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
    // A throw here ends the construction of a derived reader before its own members exist.
    if (!(bitsPerSample == 1 || bitsPerSample == 2 || bitsPerSample == 4
          || bitsPerSample == 8))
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
    // The motor flag keeps its value, so play() alone resumes a tape whose motor is on.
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

  uint64_t Tape::getSignalDelaySamples() const
  {
    return 0U;
  }

  TapeFileFormat identifyTapeFile(const char *fileName)
  {
    if (fileName == nullptr || fileName[0] == '\0')
      return TapeFileFormat::unreadable;
    struct stat st;
    // On Linux fopen() with "rb" succeeds on a directory, so directories are turned away before
    // it.
    if (stat(fileName, &st) != 0 || S_ISDIR(st.st_mode))
      return TapeFileFormat::unreadable;
    std::FILE *f = std::fopen(fileName, "rb");
    if (!f)
      return TapeFileFormat::unreadable;
    unsigned char head[Tape_Tamrovex::headerBytes];
    // A short file leaves the end of head unset; n tells the probes how much is valid.
    size_t n = std::fread(head, 1, sizeof(head), f);
    std::fclose(f);
    if (Tape_TZX::probeTZX(head, n))
      return TapeFileFormat::tzx;
    if (Tape_TZX::probeTAP(head, n))
      return TapeFileFormat::tap;
    if (Tape_EPTE::probeEPTE(head, n))
      return TapeFileFormat::epte;
    if (Tape_SoundFile::probeSoundFile(fileName))
      return TapeFileFormat::soundFile;
    if (Tape_Tamrovex::probeNativeHeader(head, n))
      return TapeFileFormat::native;
    return TapeFileFormat::raw;
  }

  std::unique_ptr<Tape> openTapeFile(const char *fileName, TapeOpenMode mode,
                                     long sampleRate, int bitsPerSample,
                                     const TapeSoundOptions& sound)
  {
    // The readers take the mode as its number, and check it themselves.
    const int modeNumber = int(mode);
    // Decided before any probing, so that the contents of a file about to be overwritten cannot
    // select another reader.
    if (mode == TapeOpenMode::create) {
      return std::unique_ptr<Tape>(
          new Tape_Tamrovex(fileName, modeNumber, sampleRate, bitsPerSample));
    }
    // Identify first, then open with the reader that recognised the file;
    // only what no reader recognises goes to the native reader, which
    // takes any file as raw samples.
    switch (identifyTapeFile(fileName)) {
    case TapeFileFormat::tzx:
    case TapeFileFormat::tap:
      return std::unique_ptr<Tape>(new Tape_TZX(fileName, bitsPerSample));
    case TapeFileFormat::epte:
      return std::unique_ptr<Tape>(new Tape_EPTE(fileName, bitsPerSample));
    case TapeFileFormat::soundFile: {
      // Held by its own type to reach setParameters(), and by a unique_ptr so that a throw there
      // frees the reader.
      std::unique_ptr<Tape_SoundFile> t(
          new Tape_SoundFile(fileName, modeNumber, bitsPerSample));
      t->setParameters(sound.channel, sound.isFilterEnabled, sound.minFreq,
                       sound.maxFreq);
      return t;
    }
    default:
      break;
    }
    return std::unique_ptr<Tape>(
        new Tape_Tamrovex(fileName, modeNumber, sampleRate, bitsPerSample));
  }

  Tape *openTapeFile(const char *fileName, int mode, long sampleRate,
                     int bitsPerSample)
  {
    // The enum's underlying type is int, so an outside number such as 7 survives the cast and
    // reaches the readers as 7.
    return openTapeFile(fileName, TapeOpenMode(mode), sampleRate, bitsPerSample)
        .release();
  }

}  // namespace Tamrovex
