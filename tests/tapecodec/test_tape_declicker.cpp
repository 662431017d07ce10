// Clicks taken out of a sound file's samples for the second reader: which
// runs are clicks (their peak against the local level, their width, where
// they lie), what replaces them, and that the declicked signal of a file
// without clicks is exactly the decoder's own.

#include "RecordingSupport.hpp"
#include "TapeTestSupport.hpp"
#include "tapecodec/TapeDeclicker.hpp"
#include "tapecodec/TapeGapFiller.hpp"
#include "tapecodec/TapeSignal.hpp"
#include "tests/support/KeepingObserver.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using Tamrovex::TapeDeclicker;
using Tamrovex::TapeGapFiller;
using TestFiles::TempDir;

namespace {

  const double rate = 44100.0;
  const float level = 1000.0f;

  // A square tone of +-level, 9 samples a half period (2450 Hz at 44100 Hz),
  // after `silence` samples of 0.
  std::vector<float> tone(size_t n, size_t silence = 0)
  {
    std::vector<float> s(n, 0.0f);
    for (size_t i = silence; i < n; i++)
      s[i] = (((i - silence) / 9U) & 1U) ? -level : level;
    return s;
  }

  // width samples from `at` on moved by peak times the level, away from
  // the tone's level there (against: towards and past the other side).
  void addClick(std::vector<float>& s, size_t at, size_t width, float peak,
                bool isAgainst)
  {
    for (size_t k = at; k < at + width && k < s.size(); k++) {
      float sign = (s[k] >= 0.0f ? 1.0f : -1.0f);
      s[k] += (isAgainst ? -sign : sign) * peak * level;
    }
  }


  const double pi = 3.14159265358979;

  // A tone of amplitude 0.1 whose period changes every few periods between
  // a 1's (14.7 samples), the leader's (19.2) and a 0's (22.1), as the
  // tape's tone does, for n samples after silenceSamples of silence.
  std::vector<float> varyingTone(size_t n, size_t silenceSamples = 0U)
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
  void addRaisedCosineClick(std::vector<float>& s, double centre,
                            double widthSamples, double peak)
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

TEST(TapeDeclicker, RepairsShortRunsAboveTheLocalLevelOnly)
{
  // At 44100 Hz: blocks of 66 samples, peaks above 2.5 times the level
  // (the 90th percentile of each block: a block of 66 with 7 samples of a
  // click has the click's level), or above 2 times it for a run of 4
  // samples (0.1 ms) or more. The run, widened by half its width on either
  // side, is filled with the tone's continuation: within one half period,
  // the tone's level there.
  const struct Case {
    const char *what;
    size_t at;
    size_t width;
    float peak;  // moved by, in levels (the total |value| is 1 + peak or
                 // peak - 1)
    bool isAgainst;
    size_t repaired;
  } cases[] = {
    { "0.1 ms against the level", 3001, 4, 5.0f, true, 1 },
    { "0.1 ms with the level", 3001, 4, 2.0f, false, 1 },
    { "3 samples, peak of 2.4 times the level", 3001, 3, 1.4f, false, 0 },
    { "3 samples, peak of 2.6 times the level", 3001, 3, 1.6f, false, 1 },
    { "0.1 ms, peak of 2.1 times the level", 3001, 4, 1.1f, false, 1 },
    { "0.1 ms, peak of 1.9 times the level", 3001, 4, 0.9f, false, 0 },
    { "one sample", 3004, 1, 5.0f, true, 1 },
    { "6 samples in one block of 66", 2998, 6, 4.0f, false, 1 },
    { "10 samples, 5 in each of two blocks", 2965, 10, 4.0f, false, 1 },
    { "at the stretch's first sample", 0, 3, 5.0f, true, 0 },
    { "at its last sample", 5997, 3, 5.0f, true, 0 },
    { "just after the first", 1, 3, 5.0f, true, 1 },
    { "just before the last", 5996, 3, 5.0f, true, 1 },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> clean = tone(6000);
    std::vector<float> s = clean;
    addClick(s, c.at, c.width, c.peak, c.isAgainst);
    const std::vector<float> clicked = s;
    EXPECT_EQ(TapeDeclicker::repair(s, rate), c.repaired);
    if (c.repaired == 0) {
      EXPECT_EQ(s, clicked);
      continue;
    }
    // Outside the widened run nothing moves; within it the tone comes back
    // within a fifth of its level (the predictor rounds the square tone's
    // steps that a wide run takes in; a straight line between the ends
    // where the stretch leaves too little context to predict from, which
    // within one half period is the level).
    const size_t tail = std::max<size_t>(1U, c.width / 2U);
    const size_t first = std::max<size_t>(1U, c.at - std::min(c.at, tail));
    const size_t last =
        std::min<size_t>(s.size() - 2U, c.at + c.width - 1U + tail);
    for (size_t k = 0; k < s.size(); k++) {
      if (k < first || k > last)
        ASSERT_EQ(s[k], clicked[k]) << k;
      else
        ASSERT_NEAR(s[k], clean[k], 0.2 * level) << k;
    }
  }
}

TEST(TapeDeclicker, LevelIsTheNinetiethPercentileOfNearbyBlocks)
{
  // Blocks of 66 samples; the level of one is its value at ascending index
  // 59, the smallest of its 7 largest. In every block `raised` samples
  // stand at twice the tone (in the block of the click, the click is one
  // of them): with 7 the level is 2000 and a peak of 4000 is no click
  // (below 5000), with 6 it is 1000 and the peak is one.
  for (int raised : { 7, 6 }) {
    SCOPED_TRACE(raised);
    std::vector<float> s = tone(66 * 20);
    for (size_t b = 0; b < 20; b++) {
      for (int k = 0; k < (b == 10 ? raised - 1 : raised); k++) {
        size_t at = 66 * b + 4 + 9 * size_t(k);  // in separate half periods
        s[at] *= 2.0f;
      }
    }
    const size_t click = 66 * 10 + 62;
    s[click] = (s[click] > 0.0f ? 4000.0f : -4000.0f);
    EXPECT_EQ(TapeDeclicker::repair(s, rate), raised == 7 ? 0U : 1U);
  }
  // The two blocks on either side count: a tone that begins in the last 5
  // samples of a block of quiet hiss (whose own level is the hiss's) is no
  // click.
  std::vector<float> s = tone(6000, 66 * 45 + 61);
  for (size_t i = 0; i < 66 * 45 + 61; i++)
    s[i] = (i & 1U) ? -100.0f : 100.0f;
  const std::vector<float> start = s;
  EXPECT_EQ(TapeDeclicker::repair(s, rate), 0U);
  EXPECT_EQ(s, start);
  // A click in digital silence has no level to stand above: left.
  std::vector<float> silence(6000, 0.0f);
  silence[3000] = 5000.0f;
  EXPECT_EQ(TapeDeclicker::repair(silence, rate), 0U);
  EXPECT_EQ(silence[3000], 5000.0f);
}

TEST(TapeDeclicker, ManyClicksAtAnyRate)
{
  // Clicks of 0.1 ms against the level, every 13 ms, at the rates the
  // second reader declicks; every one taken out, the tone left within 10 %
  // of its level (the predictor of each rate's order, 0.5 ms, spans a
  // period of the tone).
  for (double r : { 22050.0, 44100.0, 48000.0, 96000.0 }) {
    SCOPED_TRACE(r);
    const size_t half = size_t(r / 4800.0);  // 2400 Hz
    const size_t n = size_t(r);              // one second
    std::vector<float> clean(n);
    for (size_t i = 0; i < n; i++)
      clean[i] = ((i / half) & 1U) ? -level : level;
    std::vector<float> s = clean;
    const size_t width = std::max<size_t>(1U, size_t(0.0001 * r));
    size_t clicks = 0;
    for (size_t at = 200; at + half < n; at += size_t(0.013 * r)) {
      // Within one half period, so that the samples around it agree.
      size_t start = at - at % half + (half - width) / 2U;
      addClick(s, start, width, 5.0f, true);
      clicks++;
    }
    EXPECT_EQ(TapeDeclicker::repair(s, r), clicks);
    for (size_t k = 0; k < n; k++)
      ASSERT_NEAR(s[k], clean[k], 0.1 * level) << k;
  }
}

TEST(TapeDeclickedSignal, WithoutClicksIsTheDecodersSignal)
{
  // A recording without clicks: the declicked signal, read through the
  // file's samples unfiltered, is bit for bit what the decoder read, at
  // any place (the filter's blocks of 2048, its run-up of two blocks, the
  // start and the end).
  TempDir dir;
  const std::string native = dir / "tone.tape";
  SignalBuilder b;
  b.silence(2000).leader(1600);
  b.period(16).byte(0x00).byte(0x6A).byte(1);
  b.block(patternBytes(200, 5)).chunkEnd();
  writeNativeImage(native, b.silence(6000).levels);
  std::vector<int16_t> s24 = RecordingTest::renderSignal(native, 9000);
  // A length that is no multiple of the source's runs of 32 samples.
  std::vector<int16_t> s44(s24.size() * 44100U / 24000U + 37U, 0);
  for (size_t i = 0; i < s44.size() - 37U; i++)
    s44[i] = s24[size_t(double(i) * 24000.0 / 44100.0)];
  const std::string wav = dir / "tone.wav";
  ASSERT_TRUE(RecordingTest::writeWav(wav, s44, 44100));

  Tamrovex::TapeFiles files;
  TestSignals::KeepingObserver first;
  Tamrovex::TapeReadHooks hooks;
  hooks.sampleObserver = &first;
  ASSERT_TRUE(
      files.readTapeImage(wav.c_str(), nullptr, 0, 600.0f, 3000.0f, &hooks));
  ASSERT_EQ(files.getFileCount(), 1);
  const size_t total = first.values.size();
  ASSERT_GT(total, 20000U);
  ASSERT_NE(total % 32U, 0U);

  Tamrovex::TapeSignalSource raw(wav, 0, 600.0f, 3000.0f, false);
  Tamrovex::TapeDeclickedSignal declicked(raw, 600.0f, 3000.0f);
  const uint64_t places[] = {
    0,    1,         2047,      2048,         4095,     4096,
    6145, total / 2, total / 3, total - 2500, total - 1
  };
  std::vector<float> values;
  for (uint64_t at : places) {
    SCOPED_TRACE(at);
    EXPECT_EQ(declicked.read(at, 2500, values), 0U);
    ASSERT_EQ(values.size(), std::min<size_t>(2500, total - size_t(at)));
    for (size_t i = 0; i < values.size(); i++)
      ASSERT_EQ(values[i], first.values[size_t(at) + i]) << at + i;
  }
}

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
  const std::vector<float> clean = varyingTone(4000U);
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
    addRaisedCosineClick(s, c.centre, c.widthSamples,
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
    const std::vector<float> clean = varyingTone(4000U, silence);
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
  std::vector<float> s = varyingTone(200U);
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
