#ifndef TAMROVEX_TESTS_SUPPORT_KEEPINGOBSERVER_HPP
#define TAMROVEX_TESTS_SUPPORT_KEEPINGOBSERVER_HPP

// A sample observer of the decoder that keeps every sample it is handed,
// and checks that they come in order, once each, between one beginSignal
// and one endSignal.

#include "tapecodec/TapeSignal.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace TestSignals {

  class KeepingObserver : public Tamrovex::TapeSampleObserver {
   public:
    int begins = 0;
    int ends = 0;
    uint64_t firstSample = ~uint64_t(0);
    uint64_t endSample = 0;
    Tamrovex::TapeSignalClock clock;
    std::vector<float> values;
    std::vector<uint8_t> levels;
    bool inOrder = true;
    size_t largestBatch = 0;

    void beginSignal(const Tamrovex::TapeSignalClock& c, uint64_t s) override
    {
      begins++;
      clock = c;
      firstSample = s;
    }
    void takeSamples(uint64_t s, const float *v, const uint8_t *l,
                     size_t n) override
    {
      inOrder = inOrder && ends == 0 && n > 0
                && s == firstSample + uint64_t(levels.size());
      largestBatch = std::max(largestBatch, n);
      values.insert(values.end(), v, v + n);
      levels.insert(levels.end(), l, l + n);
    }
    void endSignal(uint64_t s) override
    {
      ends++;
      endSample = s;
    }
  };

}  // namespace TestSignals

#endif  // TAMROVEX_TESTS_SUPPORT_KEEPINGOBSERVER_HPP
