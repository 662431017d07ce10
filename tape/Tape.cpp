/*
 * Holds the switches, position and signal levels of a tape, and gives neutral answers for what a
 * derived class does not override: playing, seeking and cue points do nothing here. A sample
 * passes through runOneSample(), which reaches the virtual runOneSample_() only while playback and
 * the motor are on. The constructor refuses a sample size other than 1, 2, 4 or 8.
 */
#include "tape/Tape.hpp"

#include "common/Exception.hpp"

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

  int Tape::getChannelCount() const
  {
    return 1;
  }

  long Tape::getFileSampleRate() const
  {
    return getSampleRate();
  }

  float Tape::getSignalValue() const
  {
    return float(outputSignal);
  }

  std::string Tape::getEndNote() const
  {
    return std::string();
  }

  bool Tape::canReplay() const
  {
    return false;
  }

  void Tape::replayFrom(uint64_t sample)
  {
    // runOneSample() does nothing unless both switches are on, so they are set before the loop,
    // and they stay on after it. play() also turns recording off.
    seek(0.0);
    play();
    setIsMotorOn(true);
    for (uint64_t n = 0U; n < sample; n++)
      runOneSample();
  }

}  // namespace Tamrovex
