// How far the second reader trusts a bit (doc/tape-signal.md, "The second
// reader", Turned bits).

#include "tapecodec/TapeBitMeasure.hpp"

#include "tapecodec/TapeFormat.hpp"

#include <algorithm>
#include <cmath>

namespace Tamrovex {

  static double clamp01(double x)
  {
    return std::min(std::max(x, 0.0), 1.0);
  }

  float TapeBitMeasure::doubt() const
  {
    double weak = 1.0;
    if (meanEvidence > 0.0)
      weak = clamp01(1.0 - evidence / meanEvidence);
    double boundary = 1.0;
    double halves = 1.0;
    if (period > 0.0 && referencePeriod > 0.0) {
      // The margin from the boundary, 1 at the bit's own nominal period.
      const double own =
          (bit ? TapeFormat::bit1Ratio : TapeFormat::bit0Ratio) - 1.0;
      const double r = period / referencePeriod - 1.0;
      boundary = clamp01(std::fabs(1.0 - r / own));
      if (firstHalf > 0.0 && firstHalf < period) {
        const double second = period - firstHalf;
        halves = clamp01(2.0 * std::fabs(firstHalf - second) / period);
      }
    }
    return float(weak + boundary + halves);
  }

}  // namespace Tamrovex
