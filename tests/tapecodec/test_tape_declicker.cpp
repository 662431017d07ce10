// Clicks taken out of a sound file's samples before the input filter: which
// runs are clicks, what fills them, and what is left alone.

#include "tapecodec/TapeDeclicker.hpp"
#include "tapecodec/TapeGapFiller.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using Tamrovex::TapeDeclicker;
using Tamrovex::TapeGapFiller;

namespace {

  const double pi = 3.14159265358979;
  const double rate = 44100.0;

  // A tone of amplitude 0.1 whose period changes every few periods between
  // a 1's (14.7 samples), the leader's (19.2) and a 0's (22.1), as the
  // tape's tone does, for n samples after silenceSamples of silence.
  std::vector<float> tone(size_t n, size_t silenceSamples = 0U)
  {
    const double periods[] = { 14.7, 19.2, 22.1, 14.7, 22.1 };
    std::vector<float> s(silenceSamples, 0.0f);
    double phase = 0.0;
    for (size_t i = 0; i < n; i++) {
      const double period = periods[(i / 90U) % 5U];
      s.push_back(float(0.1 * std::sin(phase)));
      phase += 2.0 * pi / period;
    }
    return s;
  }

  // Adds a raised-cosine pulse widthSamples wide centred on centre.
  void addClick(std::vector<float>& s, double centre, double widthSamples,
                double peak)
  {
    for (size_t k = 0; k < s.size(); k++) {
      const double x = (double(k) - centre) / widthSamples;
      if (std::fabs(x) <= 0.5)
        s[k] += float(peak * (0.5 + 0.5 * std::cos(2.0 * pi * x)));
    }
  }

  // The places of the zero crossings of s[from, to), interpolated.
  std::vector<double> crossings(const std::vector<float>& s, size_t from,
                                size_t to)
  {
    std::vector<double> at;
    for (size_t k = from + 1U; k < to; k++)
      if ((s[k - 1U] < 0.0f) != (s[k] < 0.0f))
        at.push_back(double(k - 1U) + s[k - 1U] / (s[k - 1U] - s[k]));
    return at;
  }

  // Whether the crossings of s around centre are those of clean, each
  // within maxShift samples.
  ::testing::AssertionResult sameCrossings(const std::vector<float>& s,
                                           const std::vector<float>& clean,
                                           double centre, double maxShift)
  {
    const size_t from = size_t(centre) - 40U, to = size_t(centre) + 40U;
    const std::vector<double> a = crossings(s, from, to);
    const std::vector<double> b = crossings(clean, from, to);
    if (a.size() != b.size())
      return ::testing::AssertionFailure()
             << a.size() << " crossings instead of " << b.size();
    for (size_t k = 0; k < a.size(); k++)
      if (std::fabs(a[k] - b[k]) > maxShift)
        return ::testing::AssertionFailure()
               << "crossing at " << b[k] << " moved to " << a[k];
    return ::testing::AssertionSuccess();
  }

}  // namespace

// Clicks of 0.05 ... 0.25 ms (2 to 11 samples), of either sign, with peaks of
// 4 to 10 times the tone's RMS (0.071), also against the tone's crests:
// each is found, and what replaces it follows the tone through the run (a
// straight line across a click of 0.25 ms takes most of a half period away,
// and a click that wide raises the level of its own block of 1.5 ms above
// its own peak's threshold).
TEST(TapeDeclicker, ClicksAreFilledWithTheTonesContinuation)
{
  struct Case {
    double widthSamples;
    double peakTimesRms;
    double centre;
  };
  const Case cases[] = {
    { 2.2, 6.0, 1503.0 },    { 4.4, 6.0, 1507.5 },   { 4.4, -8.0, 1611.0 },
    { 11.0, 4.5, 1499.0 },   { 11.0, -4.5, 1702.3 }, { 11.0, 6.0, 1804.0 },
    { 11.0, -10.0, 1550.5 },
  };
  const std::vector<float> clean = tone(4000U);
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Centred on the tone's crests with the other sign: the peak loses the
  // tone's height (4.5 x 0.071 - 0.1 = 2.2 times the level, over a 1's
  // crest; 5 x 0.071 - 0.1 = 2.5 times it over a 0's).
  const struct {
    size_t from;
    double peakTimesRms;
  } crests[] = { { 2000U, 5.0 }, { 2300U, 4.5 }, { 2610U, 5.0 } };
  for (const auto& k : crests) {
    auto crest = std::max_element(
        clean.begin() + long(k.from), clean.begin() + long(k.from + 25U),
        [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    const double sign = (*crest > 0.0f ? -1.0 : 1.0);
    all.push_back(
        { 11.0, sign * k.peakTimesRms, double(crest - clean.begin()) });
  }
  for (const auto& c : all) {
    SCOPED_TRACE(testing::Message() << c.widthSamples << " samples, "
                                    << c.peakTimesRms << "x at " << c.centre);
    std::vector<float> s = clean;
    addClick(s, c.centre, c.widthSamples,
             c.peakTimesRms * 0.1 / std::sqrt(2.0));
    EXPECT_EQ(TapeDeclicker::repair(s, rate), 1U);
    // Every zero crossing of the tone is there, near its place.
    EXPECT_TRUE(sameCrossings(s, clean, c.centre, 2.5));
  }
}

// The tone alone, also where it starts after silence, is no click: nothing
// is replaced.
TEST(TapeDeclicker, TheToneAndItsStartAreLeftAsTheyAre)
{
  for (size_t silence : { size_t(0U), size_t(700U), size_t(3000U) }) {
    SCOPED_TRACE(silence);
    const std::vector<float> clean = tone(4000U, silence);
    std::vector<float> s = clean;
    EXPECT_EQ(TapeDeclicker::repair(s, rate), 0U);
    EXPECT_EQ(s, clean);
  }
}

// Without context on both sides the run is bridged by a straight line between
// its neighbours, and at the very ends of the stretch it is left as it is:
// nothing is predicted from samples that are not there.
TEST(TapeGapFiller, ShortContextDrawsALineAndTheEndsStay)
{
  std::vector<float> s = tone(200U);
  const std::vector<float> original = s;
  EXPECT_FALSE(TapeGapFiller::fill(s, 0U, 3U, rate));
  EXPECT_FALSE(TapeGapFiller::fill(s, 196U, 199U, rate));
  EXPECT_EQ(s, original);

  // 10 samples of context before the run: too few for the predictor.
  EXPECT_FALSE(TapeGapFiller::fill(s, 10U, 13U, rate));
  for (size_t k = 10U; k <= 13U; k++) {
    const float expected =
        original[9] + (original[14] - original[9]) * float(k - 9U) / 5.0f;
    EXPECT_NEAR(s[k], expected, 1e-6f) << k;
  }

  // With context, the run is predicted, and close to the tone.
  s = original;
  for (size_t k = 100U; k <= 110U; k++)
    s[k] = 1.0f;
  EXPECT_TRUE(TapeGapFiller::fill(s, 100U, 110U, rate));
  EXPECT_TRUE(sameCrossings(s, original, 105.0, 1.5));
}
