// Enterprise tape signal decoder; the format is described in
// doc/tape-signal.md.

#include "tapeedit/TapeInput.hpp"

#include <cmath>
#include <cstring>

#include <FL/Fl.H>
#include <FL/Fl_Progress.H>

namespace Tamrovex {

  // Bit windows, as ratios of a period to the measured leader period; both
  // bounds inclusive.
  static const double bit1MinRatio = 0.6;
  static const double bit1MaxRatio = 0.95;
  static const double bit0MinRatio = 1.05;
  static const double bit0MaxRatio = 1.6;
  // A half period pair longer than this (against the leader) may be a sync.
  static const double syncMinRatio = 1.45;
  // Half periods averaged before a sync is looked for.
  static const int leaderMeasureHalfPeriods = 100;
  // Longest half period counted; a level held longer is cut into pieces.
  static const int64_t maxHalfPeriodSamples = (int64_t(1) << 30) - 1;
  // The decoder reads this many samples past the tape's nominal end.
  static const double signalEndMarginSamples = 4096.5;

  uint16_t updateTapeCRC(uint16_t crc, int bit)
  {
    unsigned int  t = (unsigned int) crc ^ ((unsigned int) (bit & 1) << 15);
    if (t & 0x8000U)
      t = (t << 1) ^ 0x1021U;
    else
      t = t << 1;
    return uint16_t(t & 0xFFFFU);
  }

  TapeInput::TapeInput(Tape *tape_, Fl_Progress *progress)
    : tape(tape_),
      samplesRead(0U),
      percentShown(0),
      progressDisplay(progress),
      prevLevel(-1),
      crc(0),
      averagePeriod(1.0),
      totalSamples(0U),
      syncSample(0U),
      chunkStartSample(-1)
  {
    if (progressDisplay) {
      progressDisplay->minimum(0.0f);
      progressDisplay->maximum(100.0f);
      progressDisplay->value(0.0f);
      Fl::wait(0.0);
    }
    if (tape) {
      try {
        totalSamples = signalEnd_();
        tape->seek(0.0);
        tape->play();
        tape->setIsMotorOn(true);
      }
      catch (...) {
        // The tape is owned from the start, also when the constructor fails.
        delete tape;
        tape = nullptr;
        throw;
      }
    }
  }

  TapeInput::~TapeInput()
  {
    delete tape;
  }

  uint64_t TapeInput::signalEnd_() const
  {
    // A 64-bit count, so that recordings of more than 2^32 samples are read
    // to their end; a negative or absurd length counts as none.
    double  n = tape->getLength() * double(tape->getSampleRate())
                + signalEndMarginSamples;
    if (!(n >= 0.0))
      return 0U;
    if (n >= 1.8e19)
      return uint64_t(1.8e19);
    return uint64_t(n);
  }

  int TapeInput::getSample()
  {
    if (!tape || samplesRead >= totalSamples)
      return -1;
    if ((samplesRead & 31U) == 0U) {
      // The length of a tape that is still being estimated (EPTE, TZX) may
      // grow while it plays.
      totalSamples = signalEnd_();
      double  total = double(totalSamples);
      int64_t percent = 100;
      if (total > 0.0)
        percent = int64_t(double(samplesRead) * 100.0 / total + 0.5);
      if (percent < 0)
        percent = 0;
      else if (percent > 100)
        percent = 100;
      if (percent != percentShown) {
        percentShown = percent;
        if (progressDisplay) {
          progressDisplay->value(float(percent));
          Fl::wait(0.0);
        }
      }
    }
    samplesRead++;
    tape->runOneSample();
    return tape->getOutputSignal();
  }

  int64_t TapeInput::getHalfPeriod()
  {
    int64_t n = 1;
    while (true) {
      int     level = getSample();
      if (level < 0 || level != prevLevel) {
        prevLevel = level;
        return (level < 0 ? int64_t(-1) : n);
      }
      if (n >= maxHalfPeriodSamples - 1)
        return maxHalfPeriodSamples;
      n++;
    }
  }

  int64_t TapeInput::getPeriod()
  {
    int64_t h1 = getHalfPeriod();
    int64_t h2 = getHalfPeriod();
    if (h1 < 0 || h2 < 0)
      return -1;
    return h1 + h2;
  }

  bool TapeInput::search()
  {
    averagePeriod = 1.0;
    int64_t h = getHalfPeriod();
    if (h < 0)
      return false;
    // The weights add up to 1.025, so the average settles at twice the half
    // period: one full leader period.
    int64_t prev = h;
    for (int i = 0; i < leaderMeasureHalfPeriods; i++) {
      prev = h;
      averagePeriod = averagePeriod * 0.975 + double(h) * 0.05;
      h = getHalfPeriod();
      if (h < 0)
        return false;
    }
    while (true) {
      int64_t sum = prev + h;
      prev = h;
      averagePeriod = averagePeriod * 0.975 + double(h) * 0.05;
      if (double(sum) / averagePeriod > syncMinRatio) {
        syncSample = samplesRead;
        // The first byte after the sync may have any value; bytes of a
        // failed attempt are consumed.
        int     b = readByte();
        if (b >= 0 && b < 256) {
          if (readByte() == 0x6A)
            return true;
        }
      }
      h = getHalfPeriod();
      if (h < 0)
        return false;
    }
  }

  int TapeInput::readByte()
  {
    int     value = 0;
    bool    isOutOfWindow = false;
    for (int i = 0; i < 8; i++) {
      int64_t period = getPeriod();
      if (period < 0)
        return -1;
      double  r = double(period) / averagePeriod;
      int     bit = (r > 1.0 ? 0 : 1);
      if (bit == 0) {
        if (r < bit0MinRatio || r > bit0MaxRatio)
          isOutOfWindow = true;
      }
      else {
        if (r < bit1MinRatio || r > bit1MaxRatio)
          isOutOfWindow = true;
      }
      // The CRC takes every bit as decoded, in or out of its window.
      crc = updateTapeCRC(crc, bit);
      value = value | (bit << i);
    }
    return (isOutOfWindow ? 256 : value);
  }

  void TapeInput::resetCRC()
  {
    crc = 0;
  }

  uint16_t TapeInput::getCRC() const
  {
    return crc;
  }

  int TapeInput::readBlock(unsigned char *buf, unsigned long& len)
  {
    std::memset(buf, 0, 256);
    len = 0UL;
    int     n = readByte();
    if (n < 0)
      return -1;
    if (n > 255)
      return 1;
    if (n == 0)
      n = 256;
    resetCRC();
    for (int i = 0; i < n; i++) {
      int     b = readByte();
      if (b < 0)
        return -1;
      if (b > 255)
        return 1;
      buf[len] = (unsigned char) b;
      len++;
    }
    unsigned int  expectedCRC = getCRC();
    int     lowByte = readByte();
    if (lowByte < 0)
      return -1;
    if (lowByte > 255)
      return 1;
    int     highByte = readByte();
    if (highByte < 0)
      return -1;
    if (highByte > 255)
      return 1;
    return ((unsigned int) (lowByte + 256 * highByte) == expectedCRC ? 0 : 1);
  }

  int TapeInput::readChunk(unsigned char *buf, unsigned long& len,
                           bool& isHeader)
  {
    std::memset(buf, 0, 4096);
    len = 0UL;
    isHeader = false;
    chunkStartSample = -1;
    if (!search())
      return -1;
    chunkStartSample = int64_t(syncSample);
    int     count = readByte();
    if (count < 0)
      return -1;
    if (count == 0xFF) {
      isHeader = true;
      int     result = readBlock(buf, len);
      if (result == 0) {
        if (len < 2UL || len > 30UL || len != (unsigned long) buf[1] + 2UL)
          result = 1;
      }
      // Whatever was read, leave a terminated name of at most 28 characters
      // at buf + 2.
      if (buf[1] >= 29)
        buf[1] = 28;
      buf[buf[1] + 2] = 0;
      return result;
    }
    if (count > 16)
      return 1;
    for (int i = 0; i < count; i++) {
      unsigned long blockLen = 0UL;
      int     result = readBlock(buf + len, blockLen);
      len += blockLen;
      if (result != 0)
        return result;
      if (i < count - 1 && blockLen < 256UL)
        return 1;
    }
    return 0;
  }

  static double samplesToSeconds(uint64_t n, const Tape *tape)
  {
    if (!tape || tape->getSampleRate() <= 0L)
      return 0.0;
    return double(n) / double(tape->getSampleRate());
  }

  double TapeInput::getSignalTime() const
  {
    return samplesToSeconds(samplesRead, tape);
  }

  double TapeInput::getChunkStartTime() const
  {
    if (chunkStartSample < 0)
      return -1.0;
    return samplesToSeconds(uint64_t(chunkStartSample), tape);
  }

}       // namespace Tamrovex
