#ifndef TAMROVEX_SIGNALVIEW_SIGNALENVELOPE_HPP
#define TAMROVEX_SIGNALVIEW_SIGNALENVELOPE_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tamrovex {

  // The smallest and largest value of a signal per stretch, at every scale:
  // a pyramid of buckets whose level 0 holds baseBucketSamples samples each
  // and every further level levelFactor buckets of the one below. A bucket
  // keeps its extremes in 16 bits, rounded outwards (the minimum down, the
  // maximum up) and limited to -32768 ... 32767, the scale of a sound file's
  // samples; a one-bit image's values 0 and 1 are kept as they are. A
  // bucket takes 4 bytes: 44100 samples a second cost 5.5 kB a second at
  // level 0 and a third more for the levels above.
  class SignalEnvelope {
   public:
    static constexpr unsigned baseBucketSamples = 32U;
    static constexpr unsigned levelFactor = 4U;

    SignalEnvelope();
    void clear();
    // Appends the values of a batch of samples, in order.
    void append(const float *values, size_t n);
    // Closes the last bucket and builds the levels above level 0. Values
    // appended afterwards are ignored.
    void finish();

    uint64_t getSampleCount() const;
    // The extremes of samples [a, b) (limited to getSampleCount()): from
    // the coarsest level whose buckets are no longer than b - a, so that a
    // look-up reads at most levelFactor + 2 buckets. They hold every value
    // of the range, and may take in up to one bucket of that level beyond
    // either end. False (lo, hi untouched) for an empty range.
    bool rangeOf(uint64_t a, uint64_t b, float& lo, float& hi) const;
    // Bytes held (capacities).
    size_t getMemoryBytes() const;

   private:
    struct Bucket {
      int16_t lo;
      int16_t hi;
    };
    void closeBucket_();
    void buildLevels_();

    std::vector<std::vector<Bucket>> levels;
    uint64_t sampleCount;
    // The open bucket of level 0: its extremes and samples.
    float openLo;
    float openHi;
    unsigned openCount;
    bool isFinished;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_SIGNALVIEW_SIGNALENVELOPE_HPP
