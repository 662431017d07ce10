// A gap filled with the signal's continuation; see doc/tape-signal.md ("The
// second reader", Clicks).

#include "tapecodec/TapeGapFiller.hpp"

#include <algorithm>
#include <cmath>

namespace Tamrovex {

  namespace {

    // Adds the autocorrelation of s[from, to) at lags 0 ... order to r.
    void addAutocorrelation(const std::vector<float>& s, size_t from, size_t to,
                            std::vector<double>& r)
    {
      for (size_t lag = 0; lag < r.size(); lag++)
        for (size_t k = from + lag; k < to; k++)
          r[lag] += double(s[k]) * double(s[k - lag]);
    }

    // Levinson-Durbin: the predictor a (x[n] ~ sum a[j] x[n - 1 - j]) of the
    // autocorrelation r. A flat context (r[0] == 0) or one that loses its
    // definiteness stops the recursion at the order reached.
    std::vector<double> predictor(const std::vector<double>& r, size_t order)
    {
      std::vector<double> a(order, 0.0);
      std::vector<double> previous;
      // A hair above r[0] keeps the recursion stable on a pure tone.
      double error = r.at(0) * (1.0 + 1e-9);
      for (size_t i = 0; i < order && error > 0.0; i++) {
        double acc = r[i + 1U];
        for (size_t j = 0; j < i; j++)
          acc -= a[j] * r[i - j];
        const double k = acc / error;
        if (!(std::fabs(k) < 1.0))
          break;
        previous.assign(a.begin(), a.begin() + long(i));
        a[i] = k;
        for (size_t j = 0; j < i; j++)
          a[j] = previous[j] - k * previous[i - 1U - j];
        error *= 1.0 - k * k;
      }
      return a;
    }

    void drawLine(std::vector<float>& s, size_t first, size_t last)
    {
      const float a = s[first - 1U];
      const float z = s[last + 1U];
      const double span = double(last - first + 2U);
      for (size_t k = first; k <= last; k++)
        s[k] = float(a + (z - a) * double(k - first + 1U) / span);
    }

  }  // namespace

  bool TapeGapFiller::fill(std::vector<float>& samples, size_t first,
                           size_t last, double sampleRate)
  {
    const size_t gap = last - first + 1U;
    const size_t context = std::min({ size_t(contextSeconds * sampleRate),
                                      first, samples.size() - last - 1U });
    const size_t order =
        std::clamp(size_t(orderSeconds * sampleRate), minOrder, maxOrder);
    if (first == 0U || last + 1U >= samples.size())
      return false;
    if (context < std::max(minContextSamples, 2U * order) || gap > context) {
      drawLine(samples, first, last);
      return false;
    }
    std::vector<double> r(order + 1U, 0.0);
    addAutocorrelation(samples, first - context, first, r);
    addAutocorrelation(samples, last + 1U, last + 1U + context, r);
    const std::vector<double> a = predictor(r, order);
    // Forwards from the left context, backwards from the right one (the
    // autocorrelation is the same read either way).
    std::vector<double> forward(samples.begin() + long(first - order),
                                samples.begin() + long(first));
    std::vector<double> backward(
        samples.rbegin() + long(samples.size() - last - 1U - order),
        samples.rbegin() + long(samples.size() - last - 1U));
    for (size_t k = 0; k < gap; k++) {
      double f = 0.0, b = 0.0;
      for (size_t j = 0; j < order; j++) {
        f += a[j] * forward[forward.size() - 1U - j];
        b += a[j] * backward[backward.size() - 1U - j];
      }
      forward.push_back(f);
      backward.push_back(b);
    }
    for (size_t k = 0; k < gap; k++) {
      // A raised-cosine fade: the forward prediction holds near the left
      // end, the backward one near the right.
      const double w =
          0.5 + 0.5 * std::cos(M_PI * double(k + 1U) / double(gap + 1U));
      samples[first + k] = float(w * forward[order + k]
                                 + (1.0 - w) * backward[order + gap - 1U - k]);
    }
    return true;
  }

}  // namespace Tamrovex
