// The level runs of a signal: compact storage and its look-ups.

#include "signalview/SignalLevelRuns.hpp"

#include <algorithm>

namespace Tamrovex {

  // Samples sit in two places: closed runs in codes, with longRuns and anchors beside them, and
  // one open run in openLevel and openLength. The look-ups treat the open run as the run at index
  // codes.size().
  SignalLevelRuns::SignalLevelRuns()
    : firstLevel(0U),
      storedSamples(0U),
      openLevel(0U),
      openLength(0U)
  {
  }

  void SignalLevelRuns::clear()
  {
    codes.clear();
    longRuns.clear();
    anchors.clear();
    firstLevel = 0U;
    storedSamples = 0U;
    openLevel = 0U;
    openLength = 0U;
  }

  void SignalLevelRuns::append(uint8_t level, uint64_t n)
  {
    level = (level != 0U ? 1U : 0U);
    if (n == 0U)
      return;
    // More samples of the same level only lengthen the open run, even across batches, so stored
    // runs strictly alternate. runLevel_ depends on that.
    if (openLength > 0U && level != openLevel)
      closeRun_();
    if (openLength == 0U && codes.empty())
      firstLevel = level;
    openLevel = level;
    openLength += n;
  }

  void SignalLevelRuns::appendLevels(const uint8_t *levels, size_t n)
  {
    size_t i = 0;
    while (i < n) {
      uint8_t level = (levels[i] != 0U ? 1U : 0U);
      size_t j = i + 1U;
      while (j < n && (levels[j] != 0U ? 1U : 0U) == level)
        j++;
      append(level, uint64_t(j - i));
      i = j;
    }
  }

  void SignalLevelRuns::closeRun_()
  {
    size_t index = codes.size();
    // Taken before this run is added, so storedSamples is its first sample and longRuns.size()
    // counts the long runs ahead of it.
    if ((index % anchorInterval) == 0U)
      anchors.push_back(Anchor{ storedSamples, longRuns.size() });
    // A run of 254 samples is its own code; 255 is the marker, so runs of 255 or 300 samples go to
    // longRuns.
    if (openLength < longRunCode) {
      codes.push_back(uint8_t(openLength));
    }
    else {
      codes.push_back(longRunCode);
      longRuns.push_back(LongRun{ index, openLength });
    }
    storedSamples += openLength;
    openLength = 0U;
  }

  void SignalLevelRuns::finish()
  {
    codes.shrink_to_fit();
    longRuns.shrink_to_fit();
    anchors.shrink_to_fit();
  }

  uint64_t SignalLevelRuns::getSampleCount() const
  {
    return storedSamples + openLength;
  }

  size_t SignalLevelRuns::getRunCount() const
  {
    return codes.size() + (openLength > 0U ? 1U : 0U);
  }

  uint8_t SignalLevelRuns::runLevel_(size_t run) const
  {
    // With firstLevel 1, run 0 is 1, run 1 is 0 and run 2 is 1 again: an odd index flips the
    // level.
    return uint8_t(firstLevel ^ uint8_t(run & 1U));
  }

  uint64_t SignalLevelRuns::runLength_(const Cursor& c) const
  {
    if (c.run >= codes.size())
      return openLength;  // the open run
    uint8_t code = codes[c.run];
    if (code != longRunCode)
      return code;
    // The cursor's count of long runs before it is also the index of its own entry, so no search
    // is needed.
    return longRuns[c.longRunsBefore].length;
  }

  void SignalLevelRuns::step_(Cursor& c) const
  {
    uint64_t n = runLength_(c);
    // The count moves on only when the run being left is long; otherwise later long runs would get
    // the wrong length.
    if (c.run < codes.size() && codes[c.run] == longRunCode)
      c.longRunsBefore++;
    c.start += n;
    c.run++;
  }

  SignalLevelRuns::Cursor SignalLevelRuns::locate_(uint64_t s) const
  {
    if (s >= storedSamples)
      return Cursor{ codes.size(), storedSamples, longRuns.size() };
    // The last anchor at or before s; at most anchorInterval runs on.
    auto it = std::upper_bound(anchors.begin(), anchors.end(), s,
                               [](uint64_t sample, const Anchor& a) {
                                 return sample < a.startSample;
                               });
    // Stepping back is valid: s lies in a stored run, so an anchor exists, and the first one
    // starts at sample 0.
    --it;
    size_t k = size_t(it - anchors.begin());
    Cursor c{ k * anchorInterval, it->startSample, it->longRunsBefore };
    while (c.start + runLength_(c) <= s)
      step_(c);
    return c;
  }

  uint8_t SignalLevelRuns::levelAt(uint64_t s) const
  {
    if (s >= getSampleCount())
      return 0U;
    if (s >= storedSamples)
      return openLevel;
    return runLevel_(locate_(s).run);
  }

  void SignalLevelRuns::readLevels(uint64_t first, size_t n, uint8_t *out) const
  {
    uint64_t end = getSampleCount();
    size_t i = 0;
    if (first < end) {
      Cursor c = locate_(first);
      uint64_t s = first;
      while (i < n && s < end) {
        uint8_t level = (c.run < codes.size() ? runLevel_(c.run) : openLevel);
        uint64_t runEnd = c.start + runLength_(c);
        for (; i < n && s < runEnd; i++, s++)
          out[i] = level;
        step_(c);
      }
    }
    for (; i < n; i++)
      out[i] = 0U;
  }

  unsigned SignalLevelRuns::levelsIn(uint64_t a, uint64_t b) const
  {
    uint64_t end = getSampleCount();
    if (b > end)
      b = end;
    if (a >= b)
      return 0U;
    Cursor c = locate_(a);
    uint8_t level = (c.run < codes.size() ? runLevel_(c.run) : openLevel);
    // Level 0 gives 1 and level 1 gives 2, the bits the result is made of.
    unsigned found = 1U << level;
    // The next run, if the range reaches it, has the other level.
    if (c.start + runLength_(c) < b)
      found = 3U;
    return found;
  }

  size_t SignalLevelRuns::getMemoryBytes() const
  {
    return sizeof(*this) + codes.capacity() * sizeof(uint8_t)
           + longRuns.capacity() * sizeof(LongRun)
           + anchors.capacity() * sizeof(Anchor);
  }

}  // namespace Tamrovex
