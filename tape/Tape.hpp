#ifndef TAMROVEX_TAPE_TAPE_HPP
#define TAMROVEX_TAPE_TAPE_HPP

#include <cstdint>
#include <memory>
#include <string>

namespace Tamrovex {

  // An abstract tape image: a stream of signal samples at a fixed sample rate,
  // with a position, a motor switch, play and record switches and (for the
  // images that store them) cue points. A consumer drives it one sample at a
  // time: setInputSignal(), runOneSample(), getOutputSignal().
  //
  // Signal levels run from 0 to 2^sampleSize - 1. Whoever creates a Tape owns
  // it and deletes it through the virtual destructor, which flushes pending
  // writes and closes the image.
  class Tape {
   public:
    // bitsPerSample must be 1, 2, 4 or 8, else "invalid tape sample size".
    Tape(int bitsPerSample);
    virtual ~Tape();

   protected:
    // Set the level of the sample at tapePosition into outputSignal, store
    // inputSignal there when recording, and advance tapePosition by one (not
    // past tapeLength when only playing).
    virtual void runOneSample_();

   public:
    // Stores the flag; a writable image also flushes pending writes when the
    // motor stops.
    virtual void setIsMotorOn(bool isOn);
    // Clears the play and record flags; a writable image also flushes.
    virtual void stop();
    // Moves to the sample nearest to t seconds; t <= 0 goes to the start, a
    // position past the end goes to the end.
    virtual void seek(double t);
    // Moves to the next (isForward) or previous cue point; where there is
    // none in that direction, moves by t seconds instead.
    virtual void seekToCuePoint(bool isForward, double t);
    virtual void addCuePoint();
    virtual void deleteNearestCuePoint();
    virtual void deleteAllCuePoints();
    // Samples (at getSampleRate()) by which the signal played back lags the
    // image: a place found in the signal is that much earlier in the file.
    // 0 here and for every image but a filtered sound file.
    virtual uint64_t getSignalDelaySamples() const;
    // What the callers of any image ask, answered by the readers that know
    // it, so that no caller needs to know which reader it holds:
    // the channels of the image (a sound file's 1 ... 16; 1 for the others);
    virtual int getChannelCount() const;
    // the image's own sample rate (a sound file's getSampleRate() may be a
    // multiple of it; for the others the two are the same);
    virtual long getFileSampleRate() const;
    // the sample last played as a number, for views and readers of the
    // signal: a sound file's (filtered) value in its 16-bit scale; for the
    // others the level played;
    virtual float getSignalValue() const;
    // where the player stopped before the end of the image, as a line for
    // the list (a TZX or TAP block it does not take); empty for the others
    // and while no such place has been met;
    virtual std::string getEndNote() const;
    // whether replayFrom can enter the signal at any place (sound files);
    // the others can only be played again from their start (seek(0.0));
    virtual bool canReplay() const;
    // moves to where playing from the start would be after `sample`
    // samples, with the same values from there on (see
    // Tape_SoundFile::replayFrom); for an image that cannot replay, rewinds
    // and plays up to there.
    virtual void replayFrom(uint64_t sample);

    inline long getSampleRate() const
    {
      return long(sampleRate);
    }
    // Length and position in seconds.
    inline double getLength() const
    {
      return double(tapeLength) / double(sampleRate);
    }
    inline double getPosition() const
    {
      return double(tapePosition) / double(sampleRate);
    }
    inline bool getIsReadOnly() const
    {
      return isReadOnly;
    }
    inline bool getIsPlaybackOn() const
    {
      return isPlaybackOn;
    }
    inline bool getIsRecordOn() const
    {
      return isRecordOn;
    }
    inline bool getIsMotorOn() const
    {
      return isMotorOn;
    }
    inline void play()
    {
      isPlaybackOn = true;
      isRecordOn = false;
    }
    // On a read-only image this only plays.
    inline void record()
    {
      isPlaybackOn = true;
      isRecordOn = !isReadOnly;
    }
    // Does nothing (position and output unchanged) unless both playback and
    // the motor are on.
    inline void runOneSample()
    {
      if (isPlaybackOn && isMotorOn)
        runOneSample_();
    }
    inline void setInputSignal(int level)
    {
      inputSignal = int32_t(level);
    }
    inline int getOutputSignal() const
    {
      return int(outputSignal);
    }

   protected:
    int64_t sampleRate;          // samples per second (24000 initially)
    uint32_t fileBitsPerSample;  // bits per sample in the image itself
    int32_t sampleSize;          // bits per sample of the interface signal
    bool isReadOnly;
    bool isPlaybackOn;
    bool isRecordOn;
    bool isMotorOn;
    uint64_t tapeLength;    // in samples
    uint64_t tapePosition;  // index of the current sample
    int32_t inputSignal;    // level to record at the current sample
    int32_t outputSignal;   // level played back at the current sample

   private:
    Tape(const Tape&) = delete;
    Tape& operator=(const Tape&) = delete;
  };

  // What a file is, as the probes of the readers see it.
  enum class TapeFileFormat {
    unreadable,  // missing, not readable, or a directory
    raw,         // no reader recognises it: raw 1-bit samples
    native,      // a native tape image with a valid header
    tzx,         // a TZX file (signature), of any version
    tap,         // a ZX Spectrum TAP file
    epte,        // an EPTE/TAPir file (signature), of any length
    soundFile    // a sound file that libsndfile recognises
  };

  // Runs the probes of the readers, in the order TZX, TAP, EPTE, sound file,
  // native tape, on the first 4096 bytes of the file (and, for a sound file,
  // through libsndfile); the first that recognises the file decides. Cheap:
  // nothing is decoded. Throws nothing.
  TapeFileFormat identifyTapeFile(const char *fileName);

  // How openTapeFile opens an image. The numbers are those of the integer
  // modes that the readers' constructors take.
  enum class TapeOpenMode {
    // read/write, else read-only, else create a new native tape
    readWriteOrReadOnlyOrCreate = 0,
    // read/write, else read-only
    readWriteOrReadOnly = 1,
    readOnly = 2,
    // a new native tape (an existing file is overwritten)
    create = 3
  };

  // What a sound file is set to when openTapeFile opens one (see
  // Tape_SoundFile::setParameters): the channel that carries the signal
  // (limited to the file's channels) and the band-pass filter, minFreq ..
  // maxFreq in Hz. Every other image ignores them. The defaults are the
  // sound file reader's own: channel 0, no filter.
  struct TapeSoundOptions {
    int channel = 0;
    bool isFilterEnabled = false;
    float minFreq = 0.0f;
    float maxFreq = 0.0f;

    // The channel, with the filter on for minFreq ... maxFreq: how the
    // decoder's callers read a sound file (TapeFiles::readTapeImage).
    static TapeSoundOptions filtered(int channel, float minFreq, float maxFreq)
    {
      TapeSoundOptions o;
      o.channel = channel;
      o.isFilterEnabled = true;
      o.minFreq = minFreq;
      o.maxFreq = maxFreq;
      return o;
    }
  };

  // Opens a tape image and returns a new Tape that the caller owns.
  // An existing image is opened by the reader whose probe recognises it
  // (identifyTapeFile), and that reader's failure reaches the caller: a TZX
  // file of another major version (named after the text) or shorter than 11
  // bytes, and an EPTE file shorter than 512 bytes, fail with "invalid tape
  // file header"; a sound
  // file with the sound file reader's messages (its rate, named with the
  // rates read, channel count,
  // length, subtype, or "error opening tape file" when libsndfile refuses
  // it). A file that no reader recognises is opened by the native reader as
  // raw 1-bit samples at 24000 Hz, like a missing or unreadable file, whose
  // failures are the native reader's ("error opening tape file"; mode
  // readWriteOrReadOnlyOrCreate creates a missing file). sampleRate is used
  // only for a newly created native tape; sound is applied to a sound file
  // only. The TZX and EPTE players take every mode as read-only; the others
  // refuse a mode outside the four with "invalid tape open mode parameter".
  std::unique_ptr<Tape>
  openTapeFile(const char *fileName, TapeOpenMode mode,
               long sampleRate = 24000L, int bitsPerSample = 1,
               const TapeSoundOptions& sound = TapeSoundOptions());
  // The same with the mode as its number, 0 to 3 (TapeOpenMode); any other
  // number reaches the readers as it is.
  Tape *openTapeFile(const char *fileName, int mode = 0,
                     long sampleRate = 24000L, int bitsPerSample = 1);

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPE_TAPE_HPP
