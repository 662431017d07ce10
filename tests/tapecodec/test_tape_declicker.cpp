// Clicks taken out of a sound file's samples for the second reader: which
// runs are clicks (their peak against the local level, their width, where
// they lie), what replaces them, and that the declicked signal of a file
// without clicks is exactly the decoder's own.

#include "RecordingSupport.hpp"
#include "TapeTestSupport.hpp"
#include "tapecodec/TapeDeclicker.hpp"
#include "tapecodec/TapeSignal.hpp"
#include "tests/support/KeepingObserver.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <cmath>

using Tamrovex::TapeDeclicker;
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

}  // namespace

TEST(TapeDeclicker, RepairsShortRunsAboveTheLocalLevelOnly)
{
  // At 44100 Hz: blocks of 66 samples, peaks above 2.5 times the level
  // (the 90th percentile of each block: a block of 66 with 7 samples of a
  // click has the click's level). A click within one half period is
  // replaced by the line between the samples around it: the tone's level
  // there.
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
    { "peak of 2.4 times the level", 3001, 4, 1.4f, false, 0 },
    { "peak of 2.6 times the level", 3001, 4, 1.6f, false, 1 },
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
    // Replaced by a straight line between the samples around the click
    // (whose levels it does not reach: 1.5 times the level).
    size_t first = c.at;
    size_t last = c.at + c.width - 1U;
    for (size_t k = 0; k < s.size(); k++) {
      if (k < first || k > last) {
        ASSERT_EQ(s[k], clicked[k]) << k;
        continue;
      }
      double a = clicked[first - 1U];
      double z = clicked[last + 1U];
      double line =
          a + (z - a) * double(k - first + 1U) / double(last - first + 2U);
      ASSERT_NEAR(s[k], line, 1e-3) << k;
    }
    if (clean[first - 1U] == clean[last + 1U]) {
      EXPECT_EQ(s, clean);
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
  // second reader declicks; every one taken out, the tone left exact.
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
    EXPECT_EQ(s, clean);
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
