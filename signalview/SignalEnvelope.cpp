// The envelope pyramid of a signal's values.

#include "signalview/SignalEnvelope.hpp"

#include <algorithm>
#include <cmath>

namespace Tamrovex {

  // Keeps the lowest and highest value of each run of samples as 16-bit numbers, and merges these
  // into coarser levels, so that the range of a long stretch is found from few buckets. append
  // gathers samples in one open bucket and moves it to level 0 when full; finish closes the last
  // one and builds the upper levels, after which append does nothing until clear. rangeOf works
  // before and after finish. Lows are rounded down and highs up, so values within 16 bits stay
  // inside their bucket's range.
  static int16_t roundedDown(float v)
  {
    float f = std::floor(v);
    if (!(f >= -32768.0f))  // NaN too
      return -32768;
    return int16_t(f < 32767.0f ? f : 32767.0f);
  }

  // The counterpart for highs: 2.3 gives 3, where roundedDown gives 2. Limiting comes before the
  // cast, as converting a float that does not fit is undefined.
  static int16_t roundedUp(float v)
  {
    float f = std::ceil(v);
    if (!(f <= 32767.0f))  // NaN too
      return 32767;
    return int16_t(f > -32768.0f ? f : -32768.0f);
  }

  SignalEnvelope::SignalEnvelope()
    : levels(1),
      sampleCount(0U),
      openLo(0.0f),
      openHi(0.0f),
      openCount(0U),
      isFinished(false)
  {
  }

  void SignalEnvelope::clear()
  {
    // One empty level must remain, since closeBucket_ and rangeOf index level 0 without a check.
    levels.assign(1, std::vector<Bucket>());
    sampleCount = 0U;
    openCount = 0U;
    isFinished = false;
  }

  void SignalEnvelope::append(const float *values, size_t n)
  {
    if (isFinished)
      return;
    // A bucket's share of the batch at a time: its extremes in one pass.
    size_t i = 0;
    while (i < n) {
      // A full bucket is closed at once, so there is room here and take is at least 1.
      size_t take = std::min(n - i, size_t(baseBucketSamples - openCount));
      float lo = values[i];
      float hi = values[i];
      for (size_t k = i + 1U; k < i + take; k++) {
        float v = values[k];
        lo = (v < lo ? v : lo);
        hi = (v > hi ? v : hi);
      }
      // An empty bucket takes the batch's extremes as they are; openLo and openHi hold old values
      // then.
      if (openCount == 0U) {
        openLo = lo;
        openHi = hi;
      }
      else {
        openLo = (lo < openLo ? lo : openLo);
        openHi = (hi > openHi ? hi : openHi);
      }
      openCount += unsigned(take);
      i += take;
      if (openCount == baseBucketSamples)
        closeBucket_();
    }
    sampleCount += n;
  }

  void SignalEnvelope::closeBucket_()
  {
    levels[0].push_back(Bucket{ roundedDown(openLo), roundedUp(openHi) });
    openCount = 0U;
  }

  void SignalEnvelope::finish()
  {
    if (isFinished)
      return;
    // The last bucket may be short; closing it also sets openCount to 0, so rangeOf no longer
    // looks at it separately.
    if (openCount > 0U)
      closeBucket_();
    buildLevels_();
    for (std::vector<Bucket>& level : levels)
      level.shrink_to_fit();
    isFinished = true;
  }

  void SignalEnvelope::buildLevels_()
  {
    levels.resize(1);
    while (levels.back().size() > 1U) {
      const std::vector<Bucket>& below = levels.back();
      std::vector<Bucket> above;
      // Rounded up, because a last group with fewer than levelFactor buckets still gets a bucket.
      above.reserve((below.size() + levelFactor - 1U) / levelFactor);
      for (size_t i = 0; i < below.size(); i += levelFactor) {
        Bucket b = below[i];
        size_t end = std::min(below.size(), i + levelFactor);
        for (size_t j = i + 1U; j < end; j++) {
          b.lo = std::min(b.lo, below[j].lo);
          b.hi = std::max(b.hi, below[j].hi);
        }
        above.push_back(b);
      }
      // below refers into levels, and push_back may move its elements, so it must not be used
      // after this.
      levels.push_back(std::move(above));
    }
  }

  uint64_t SignalEnvelope::getSampleCount() const
  {
    return sampleCount;
  }

  bool SignalEnvelope::rangeOf(uint64_t a, uint64_t b, float& lo,
                               float& hi) const
  {
    if (b > sampleCount)
      b = sampleCount;
    if (a >= b)
      return false;
    // Before finish() only level 0 exists, and the open bucket is not in it.
    bool useOpen = (openCount > 0U && b > sampleCount - openCount);
    size_t level = 0;
    uint64_t size = baseBucketSamples;
    // Climbs while a bucket of the next level is no longer than the range. Whole buckets are read,
    // so the result may take in samples just outside a ... b.
    while (isFinished && level + 1U < levels.size()
           && size * levelFactor <= b - a) {
      level++;
      size *= levelFactor;
    }
    const std::vector<Bucket>& buckets = levels[level];
    uint64_t first = a / size;
    uint64_t last = (b - 1U) / size;
    bool found = false;
    int16_t l = 0;
    int16_t h = 0;
    // The size check matters before finish, when last can point at the open bucket, which level 0
    // lacks.
    for (uint64_t i = first; i <= last && i < buckets.size(); i++) {
      const Bucket& bk = buckets[size_t(i)];
      l = (found ? std::min(l, bk.lo) : bk.lo);
      h = (found ? std::max(h, bk.hi) : bk.hi);
      found = true;
    }
    float flo = float(l);
    float fhi = float(h);
    if (useOpen) {
      flo = (found ? std::min(flo, openLo) : openLo);
      fhi = (found ? std::max(fhi, openHi) : openHi);
      found = true;
    }
    // lo and hi stay untouched when nothing was found.
    if (found) {
      lo = flo;
      hi = fhi;
    }
    return found;
  }

  size_t SignalEnvelope::getMemoryBytes() const
  {
    // Counts capacity, not size, as reserved room takes memory too.
    size_t n = sizeof(*this) + levels.capacity() * sizeof(std::vector<Bucket>);
    for (const std::vector<Bucket>& level : levels)
      n += level.capacity() * sizeof(Bucket);
    return n;
  }

}  // namespace Tamrovex
