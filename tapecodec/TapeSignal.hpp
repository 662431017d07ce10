#ifndef TAMROVEX_TAPECODEC_TAPESIGNAL_HPP
#define TAMROVEX_TAPECODEC_TAPESIGNAL_HPP

#include "tape/Tape.hpp"
#include "tape/TapeImage.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Tamrovex {

  // The signal that the decoder reads from an image, sample by sample, as
  // numbers: for the views and readers that work on the sound itself
  // (doc/tape-signal.md, "The signal as the decoder reads it").
  //
  // Sample n is the n-th sample the decoder takes from the tape (counted
  // from 0). Its value is, for a sound file, the filtered sample (see
  // Tape_SoundFile::getSignalValue; interpolated for files below 22050 Hz,
  // whose signal runs at a multiple of their rate), and for every other
  // image its level. Its level is what the decoder sees: 0 or 1.

  // Where a sample of the decoder's signal lies, in seconds.
  struct TapeSignalClock {
    // Samples per second of the decoder's signal; 0 without a tape.
    long sampleRate = 0L;
    // Samples by which the signal lags the image: a sound file's filter
    // delay (Tape_SoundFile::getSignalDelaySamples), else 0.
    uint64_t delaySamples = 0U;

    // Seconds into the signal, as TapeInput::getSignalTime counts them;
    // 0 without a rate.
    double signalSeconds(uint64_t sample) const;
    // Seconds into the image of a time t of the signal, in seconds: t less
    // the delay, 0 within the delay. The one place where a time of the
    // signal becomes a place in the image: `tape list`, TapeFile's
    // positions and the pictures all take it from here.
    double imageSecondsOf(double t) const;
    // Seconds into the image of a sample: imageSecondsOf(signalSeconds()).
    double imageSeconds(uint64_t sample) const;
    // The first sample whose imageSeconds() is at least t (0 for t <= 0);
    // 2^64 - 1 for a t too large to count or without a rate.
    uint64_t sampleAtImageSeconds(double t) const;
  };

  // The clock of a tape as the decoder reads it: its sample rate, and the
  // delay of its signal behind the image (a sound file's filter).
  TapeSignalClock getTapeSignalClock(const Tape& tape);

  // The number of samples the decoder reads from a tape before its signal
  // ends: the tape's length in samples plus 4096 (limited to about 1.8e19;
  // a negative length counts as none). The length of some images (EPTE,
  // TZX) is an estimate that grows while they play.
  // Inline: the decoder asks every 32 samples.
  inline uint64_t getTapeSignalEnd(const Tape& tape)
  {
    // 4096 samples past the nominal end, and half a sample to truncate with.
    const double endMarginSamples = 4096.5;
    // A 64-bit count, so that recordings of more than 2^32 samples are read
    // to their end; a negative or absurd length counts as none.
    double n =
        tape.getLength() * double(tape.getSampleRate()) + endMarginSamples;
    if (!(n >= 0.0))
      return 0U;
    if (n >= 1.8e19)
      return uint64_t(1.8e19);
    return uint64_t(n);
  }

  // Sees the decoder's signal as it is read, sample by sample (attached with
  // TapeInput::setSampleObserver or TapeReadHooks): every sample once, in
  // order, in batches of up to 4096. Costs nothing while none is attached.
  class TapeSampleObserver {
   public:
    virtual ~TapeSampleObserver();
    // Called once when attached, before any samples; the clock of the
    // tape, and the sample the first batch starts at.
    virtual void beginSignal(const TapeSignalClock& clock,
                             uint64_t firstSample);
    // Samples firstSample ... firstSample + n - 1, n >= 1: their values
    // and levels (both arrays hold n entries).
    virtual void takeSamples(uint64_t firstSample, const float *values,
                             const uint8_t *levels, size_t n) = 0;
    // Called once the signal has ended (also when reading was cancelled),
    // after the last batch: endSample is one past the last sample.
    virtual void endSignal(uint64_t endSample);
  };

  // Reads the decoder's signal of an image again, from any place: exactly
  // the values and levels that the decoder's own pass saw (for sound files,
  // as far as Tape_SoundFile::replayFrom is exact). A sound file is entered
  // at the place, with the filter started up to 6143 frames earlier; any
  // other image (native, EPTE, TZX) can only be played again from its start
  // up to the place.
  class TapeSignalSource {
   public:
    // Opens the image read-only, with its sound options, as the decoder's
    // pass opened it (openTapeFile(image)): the same file, or the failure
    // "tape image changed since it was identified". Failures are those of
    // openTapeFile. A sound file without the filter (sound.isFilterEnabled
    // false) plays the file's own samples: sample n its frame n (no
    // delay), one sample a frame.
    explicit TapeSignalSource(const TapeImage& image);
    // Identifies fileName and opens it as TapeFiles::readTapeImage does: a
    // sound file with that channel and the filter on for minFreq ...
    // maxFreq (Hz), or without the filter when isFiltered is false.
    TapeSignalSource(const std::string& fileName, int soundFileChannel,
                     float minFreq, float maxFreq, bool isFiltered = true);
    ~TapeSignalSource();
    const TapeSignalClock& getClock() const;
    // True for a sound file, which can be entered at any place; other
    // images are played again from the start.
    bool canSeek() const;
    // The sample the next read starts at.
    uint64_t getPosition() const;
    // Moves so that the next read starts at sample n (n past the end of the
    // signal: at its end). A sound file is entered there; another image is
    // played on to n, or opened again and played up to n when n lies
    // behind.
    void seekSample(uint64_t n);
    // Reads up to n samples from the position on: their values and levels
    // into the arrays (either may be null). Returns the number read, fewer
    // than n only where the decoder's signal ends (getTapeSignalEnd).
    size_t read(float *values, uint8_t *levels, size_t n);

   private:
    void open_();
    // Plays one sample, or returns false at the end of the signal (the
    // decoder's test of it, including its check of a growing length every
    // 32 samples).
    bool playSample_(float& value, uint8_t& level);

    TapeImage image;
    std::unique_ptr<Tape> tape;
    // The tape can be entered at any place (a sound file).
    bool canReplay;
    TapeSignalClock clock;
    uint64_t position;
    uint64_t signalEnd;

    TapeSignalSource(const TapeSignalSource&) = delete;
    TapeSignalSource& operator=(const TapeSignalSource&) = delete;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPESIGNAL_HPP
