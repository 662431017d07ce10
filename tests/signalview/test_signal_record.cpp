// What a load keeps for pictures of its signal: the level runs and the
// envelope against the plain samples they were made of (sweeps over random
// signals with runs of every length and values beyond the 16-bit scale),
// and a record filled by a real load, whose samples read again are those
// the decoder saw.

#include "signalview/SignalEnvelope.hpp"
#include "signalview/SignalLevelRuns.hpp"
#include "signalview/SignalRecord.hpp"
#include "tapecodec/TapeImageReader.hpp"
#include "tests/support/TestFiles.hpp"
#include "tests/tapecodec/RecordingSupport.hpp"
#include "tests/tapecodec/TapeTestSupport.hpp"

#include "tests/support/KeepingObserver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

using Tamrovex::SignalEnvelope;
using Tamrovex::SignalLevelRuns;
using Tamrovex::SignalRecord;

using TestFiles::TempDir;

namespace {

  using TestSignals::KeepingObserver;

  // Runs of lengths 1 ... maxRun (long ones now and then), the levels
  // alternating but sometimes repeated (appended as two pieces).
  std::vector<uint8_t> randomLevels(std::mt19937& rng, size_t runs,
                                    unsigned maxRun)
  {
    std::vector<uint8_t> v;
    std::uniform_int_distribution<unsigned> shortRun(1U, 12U);
    std::uniform_int_distribution<unsigned> longRun(std::min(200U, maxRun),
                                                    maxRun);
    std::uniform_int_distribution<int> pick(0, 19);
    uint8_t level = 1U;
    for (size_t i = 0; i < runs; i++) {
      unsigned n = (pick(rng) == 0 ? longRun(rng) : shortRun(rng));
      v.insert(v.end(), n, level);
      if (pick(rng) != 1)
        level ^= 1U;
    }
    return v;
  }

  // Hands every batch to two observers.
  class BothObservers : public Tamrovex::TapeSampleObserver {
   public:
    BothObservers(Tamrovex::TapeSampleObserver& a_,
                  Tamrovex::TapeSampleObserver& b_)
      : a(a_),
        b(b_)
    {
    }
    void beginSignal(const Tamrovex::TapeSignalClock& c, uint64_t s) override
    {
      a.beginSignal(c, s);
      b.beginSignal(c, s);
    }
    void takeSamples(uint64_t s, const float *v, const uint8_t *l,
                     size_t n) override
    {
      a.takeSamples(s, v, l, n);
      b.takeSamples(s, v, l, n);
    }
    void endSignal(uint64_t e) override
    {
      a.endSignal(e);
      b.endSignal(e);
    }

   private:
    Tamrovex::TapeSampleObserver& a;
    Tamrovex::TapeSampleObserver& b;
  };

}  // namespace

TEST(SignalLevelRuns, LookUpsAgreeWithThePlainLevels)
{
  // short runs only, some of 255 samples and more, and some far beyond
  // 16 bits, in batches of every size
  const unsigned maxRuns[] = { 12U, 600U, 70000U };
  for (unsigned maxRun : maxRuns) {
    SCOPED_TRACE(maxRun);
    std::mt19937 rng(maxRun);
    std::vector<uint8_t> levels = randomLevels(rng, 3000, maxRun);
    SignalLevelRuns runs;
    for (size_t i = 0; i < levels.size();) {
      size_t n = std::min(levels.size() - i, size_t(rng() % 5000U + 1U));
      runs.appendLevels(levels.data() + i, n);
      i += n;
    }
    runs.finish();
    ASSERT_EQ(runs.getSampleCount(), levels.size());
    std::uniform_int_distribution<size_t> at(0, levels.size() - 1U);
    for (int k = 0; k < 2000; k++) {
      size_t a = at(rng);
      size_t b = std::min(levels.size() + 5U, a + rng() % 40U);
      ASSERT_EQ(runs.levelAt(a), levels[a]) << a;
      unsigned want = 0U;
      for (size_t i = a; i < b && i < levels.size(); i++)
        want |= 1U << levels[i];
      ASSERT_EQ(runs.levelsIn(a, b), want) << a << " " << b;
      std::vector<uint8_t> got(b - a, 9U);
      runs.readLevels(a, got.size(), got.data());
      for (size_t i = a; i < b; i++)
        ASSERT_EQ(got[i - a], i < levels.size() ? levels[i] : 0U) << i;
    }
    // a run a byte, and a little for the long ones and the anchors
    EXPECT_LT(runs.getMemoryBytes(), runs.getRunCount() * 2U + 1024U);
  }
  SignalLevelRuns none;
  EXPECT_EQ(none.levelsIn(0, 10), 0U);
  EXPECT_EQ(none.levelAt(0), 0U);
}

TEST(SignalEnvelope, HoldsTheExtremesOfEveryRangeAtEveryScale)
{
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 3000.0f);
  std::vector<float> v(200000);
  for (float& x : v)
    x = noise(rng);
  // a few values beyond the 16-bit scale, and fractions
  v[1234] = 41000.0f;
  v[99999] = -50000.5f;
  v[150000] = 0.25f;
  for (bool finished : { false, true }) {
    SCOPED_TRACE(finished);
    SignalEnvelope e;
    e.append(v.data(), 777);
    e.append(v.data() + 777, v.size() - 777);
    if (finished)
      e.finish();
    ASSERT_EQ(e.getSampleCount(), v.size());
    const uint64_t spans[] = { 1, 5, 31, 32, 100, 4096, 70000, 200000 };
    for (uint64_t span : spans) {
      // (fewer of the long ranges: each is checked against a plain search)
      int tries = (span >= 4096U ? 16 : 200);
      for (int k = 0; k < tries; k++) {
        uint64_t a = rng() % v.size();
        uint64_t b = std::min<uint64_t>(a + span, v.size());
        float lo = 1e9f;
        float hi = -1e9f;
        ASSERT_TRUE(e.rangeOf(a, b, lo, hi));
        auto mm = std::minmax_element(v.begin() + long(a), v.begin() + long(b));
        float wantLo = std::max(*mm.first, -32768.0f);
        float wantHi = std::min(*mm.second, 32767.0f);
        ASSERT_LE(lo, std::floor(wantLo)) << a << " " << b;
        ASSERT_GE(hi, std::ceil(wantHi)) << a << " " << b;
        // no further out than the extremes of one bucket of the level used
        // on either side (at most four times the range, plus the base)
        uint64_t margin = std::max<uint64_t>(span * 4U, 32U);
        uint64_t wa = (a > margin ? a - margin : 0U);
        uint64_t wb = std::min<uint64_t>(b + margin, v.size());
        auto wide =
            std::minmax_element(v.begin() + long(wa), v.begin() + long(wb));
        ASSERT_GE(lo, std::floor(std::max(*wide.first, -32768.0f)));
        ASSERT_LE(hi, std::ceil(std::min(*wide.second, 32767.0f)));
      }
    }
    float lo = 0.0f;
    float hi = 0.0f;
    EXPECT_FALSE(e.rangeOf(10, 10, lo, hi));
    EXPECT_FALSE(e.rangeOf(v.size(), v.size() + 5U, lo, hi));
  }
}

TEST(SignalRecord, KeepsWhatTheLoadSawAndReadsASoundFileAgainExactly)
{
  TempDir dir;
  std::string tape = dir / "std.tape";
  RecordingTest::writeStandardTape(tape, dir.path());
  std::vector<int16_t> s = RecordingTest::renderSignal(tape, 12000);
  // 44100 Hz by nearest sample, and a one-bit image of the same tape
  std::vector<int16_t> s44(s.size() * 44100U / 24000U);
  for (size_t i = 0; i < s44.size(); i++)
    s44[i] = s[size_t(double(i) * 24000.0 / 44100.0)];
  std::string wav = dir / "std.wav";
  ASSERT_TRUE(RecordingTest::writeWav(wav, s44, 44100));

  for (const std::string& image : { wav, tape }) {
    SCOPED_TRACE(image);
    SignalRecord record(Tamrovex::identifyTapeImage(
        image, Tamrovex::TapeSoundOptions::filtered(0, 600.0f, 3000.0f)));
    KeepingObserver seen;
    BothObservers both(*record.getReadHooks()->sampleObserver, seen);
    Tamrovex::TapeReadHooks hooks = *record.getReadHooks();
    hooks.sampleObserver = &both;
    Tamrovex::TapeImageReader reader(record.getImage());
    ASSERT_TRUE(reader.read(nullptr, &hooks));
    Tamrovex::TapeFiles files;
    files.appendFiles(reader.takeFiles());
    EXPECT_EQ(RecordingTest::checkStandardFiles(files), "");
    ASSERT_TRUE(record.isComplete());
    bool isWav = (image == wav);
    EXPECT_EQ(record.isSoundFile(), isWav);
    EXPECT_EQ(record.getSignalEnd(), seen.values.size());
    EXPECT_EQ(record.getLevelRuns().getSampleCount(), seen.levels.size());
    EXPECT_EQ(record.getFilterDelayFileSamples(), isWav ? 3072U : 0U);
    EXPECT_GT(record.getTrace().getChunks().size(), 3U);
    // anywhere, also at the very start and across the end
    const uint64_t n = seen.values.size();
    const uint64_t places[] = { 0, 5, n / 3, n / 2 + 17, n - 100 };
    for (uint64_t at : places) {
      std::vector<float> values;
      std::vector<uint8_t> levels;
      size_t got = record.readSamples(at, 3000, values, levels);
      ASSERT_EQ(got, std::min<uint64_t>(3000U, n - at));
      for (size_t i = 0; i < got; i++) {
        ASSERT_EQ(values[i], seen.values[at + i]) << at + i;
        ASSERT_EQ(levels[i], seen.levels[at + i]) << at + i;
      }
    }
    EXPECT_TRUE(record.isImageUnchanged());
  }
  // a sound file that changed since is not read again
  SignalRecord record(Tamrovex::identifyTapeImage(
      wav, Tamrovex::TapeSoundOptions::filtered(0, 600.0f, 3000.0f)));
  Tamrovex::TapeImageReader reader(record.getImage());
  ASSERT_TRUE(reader.read(nullptr, record.getReadHooks()));
  ASSERT_EQ(std::remove(wav.c_str()), 0);
  EXPECT_FALSE(record.isImageUnchanged());
  std::vector<float> values;
  std::vector<uint8_t> levels;
  try {
    record.readSamples(1000, 10, values, levels);
    ADD_FAILURE() << "read a file that is gone";
  }
  catch (std::exception& e) {
    EXPECT_STREQ(e.what(), "the image has changed since it was loaded");
  }
}
