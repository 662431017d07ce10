#ifndef TAMROVEX_TAPECODEC_TAPEGAPFILLER_HPP
#define TAMROVEX_TAPECODEC_TAPEGAPFILLER_HPP

#include <cstddef>
#include <vector>

namespace Tamrovex {

  // Fills a short run of samples that carries nothing of the signal (a
  // click taken out) with the signal's own continuation: a linear predictor
  // fitted on the samples on either side, run forwards from the left and
  // backwards from the right, the two faded into each other across the run
  // (doc/tape-signal.md, "The second reader", Clicks). A straight line
  // between the run's ends takes the half period under it away; the
  // continuation keeps the tone's swing, so that the edges around the run
  // stay where the tone put them and the bits stay counted.
  class TapeGapFiller {
   public:
    // Replaces samples [first, last] in place. Needs at least
    // minContextSamples on both sides (else, and for a run longer than the
    // context, draws the straight line between the run's ends); returns
    // whether it predicted.
    static bool fill(std::vector<float>& samples, size_t first, size_t last,
                     double sampleRate);

    // The predictor's order and the context it is fitted on, per side: half
    // a millisecond (about one leader period) and four milliseconds.
    static constexpr double orderSeconds = 0.0005;
    static constexpr double contextSeconds = 0.004;
    static constexpr size_t minOrder = 4U;
    static constexpr size_t maxOrder = 64U;
    static constexpr size_t minContextSamples = 16U;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPEGAPFILLER_HPP
