// The decoder's signal as numbers: its clock, the observer of the first
// pass, and the source that reads it again (doc/tape-signal.md).

#include "tapecodec/TapeSignal.hpp"

#include <algorithm>

namespace Tamrovex {

  // A sound file is played on to a place up to this many samples ahead,
  // and entered afresh (with the filter's run-up) beyond.
  static const uint64_t playOnSamples = 8192U;

  double TapeSignalClock::signalSeconds(uint64_t sample) const
  {
    if (sampleRate <= 0L)
      return 0.0;
    return double(sample) / double(sampleRate);
  }

  double TapeSignalClock::imageSecondsOf(double t) const
  {
    double delaySeconds = 0.0;
    if (sampleRate > 0L)
      delaySeconds = double(delaySamples) / double(sampleRate);
    return (t > delaySeconds ? t - delaySeconds : 0.0);
  }

  double TapeSignalClock::imageSeconds(uint64_t sample) const
  {
    return imageSecondsOf(signalSeconds(sample));
  }

  uint64_t TapeSignalClock::sampleAtImageSeconds(double t) const
  {
    if (!(t > 0.0))
      return 0U;
    const uint64_t none = ~uint64_t(0);
    if (sampleRate <= 0L)
      return none;
    double d = t * double(sampleRate) + double(delaySamples);
    if (!(d < 1.8e19))
      return none;
    // The estimate, then the exact test of imageSeconds on either side of
    // it (rounding moves it by a sample at most).
    uint64_t s = uint64_t(d);
    while (s > 0U && imageSeconds(s - 1U) >= t)
      s--;
    while (s < none && imageSeconds(s) < t)
      s++;
    return s;
  }

  TapeSignalClock getTapeSignalClock(const Tape& tape)
  {
    TapeSignalClock c;
    c.sampleRate = tape.getSampleRate();
    c.delaySamples = tape.getSignalDelaySamples();
    return c;
  }

  TapeSampleObserver::~TapeSampleObserver()
  {
  }

  void TapeSampleObserver::beginSignal(const TapeSignalClock&, uint64_t)
  {
  }

  void TapeSampleObserver::endSignal(uint64_t)
  {
  }

  TapeSignalSource::TapeSignalSource(const TapeImage& image_)
    : image(image_),
      canReplay(false),
      position(0U),
      signalEnd(0U)
  {
    open_();
  }

  // The image of fileName, a sound file read with that channel and, when
  // isFiltered, the filter for minFreq ... maxFreq.
  static TapeImage identifiedSound(const std::string& fileName,
                                   int soundFileChannel, float minFreq,
                                   float maxFreq, bool isFiltered)
  {
    TapeSoundOptions sound(
        TapeSoundOptions::filtered(soundFileChannel, minFreq, maxFreq));
    sound.isFilterEnabled = isFiltered;
    return identifyTapeImage(fileName, sound);
  }

  TapeSignalSource::TapeSignalSource(const std::string& fileName,
                                     int soundFileChannel, float minFreq,
                                     float maxFreq, bool isFiltered)
    : TapeSignalSource(identifiedSound(fileName, soundFileChannel, minFreq,
                                       maxFreq, isFiltered))
  {
  }

  TapeSignalSource::~TapeSignalSource()
  {
  }

  void TapeSignalSource::open_()
  {
    tape.reset();
    tape = openTapeFile(image);
    // Only a sound file can be entered at a place.
    canReplay = tape->canReplay();
    clock = getTapeSignalClock(*tape);
    signalEnd = getTapeSignalEnd(*tape);
    position = 0U;
    // As the decoder starts it.
    tape->seek(0.0);
    tape->play();
    tape->setIsMotorOn(true);
  }

  const TapeSignalClock& TapeSignalSource::getClock() const
  {
    return clock;
  }

  bool TapeSignalSource::canSeek() const
  {
    return canReplay;
  }

  uint64_t TapeSignalSource::getPosition() const
  {
    return position;
  }

  void TapeSignalSource::seekSample(uint64_t n)
  {
    float value = 0.0f;
    uint8_t level = 0U;
    if (canReplay) {
      // A sound file's length is fixed: so is the end of its signal.
      if (n > signalEnd)
        n = signalEnd;
      if (n < position || n - position > playOnSamples) {
        tape->replayFrom(n);
        position = n;
      }
    }
    else if (n < position) {
      open_();
    }
    while (position < n && playSample_(value, level)) {
    }
  }

  size_t TapeSignalSource::read(float *values, uint8_t *levels, size_t n)
  {
    // playSample_ in runs that end where it would ask the tape's length
    // again (every 32 samples) or at the end of the signal: the same
    // samples, with the tests made once a run.
    Tape& t = *tape;
    size_t i = 0;
    while (i < n && position < signalEnd) {
      if ((position & 31U) == 0U)
        signalEnd = getTapeSignalEnd(t);
      const size_t run = size_t(std::min<uint64_t>(
          std::min<uint64_t>(n - i, 32U - (position & 31U)),
          (position < signalEnd ? signalEnd - position : 1U)));
      for (size_t k = 0; k < run; k++, i++) {
        position++;
        t.runOneSample();
        if (values)
          values[i] = t.getSignalValue();
        if (levels)
          levels[i] = uint8_t(t.getOutputSignal());
      }
    }
    return i;
  }

  bool TapeSignalSource::playSample_(float& value, uint8_t& level)
  {
    if (position >= signalEnd)
      return false;
    if ((position & 31U) == 0U)
      signalEnd = getTapeSignalEnd(*tape);
    position++;
    tape->runOneSample();
    int l = tape->getOutputSignal();
    level = uint8_t(l);
    value = tape->getSignalValue();
    return true;
  }

}  // namespace Tamrovex
