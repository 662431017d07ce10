// The decoder's signal read again: a sound file made with sox, entered at
// any place, gives exactly the filtered samples and levels of the decoder's
// own pass (also when its rate is below 22050 Hz and the signal is
// interpolated), and a native image played again gives its levels. The
// hooks of the file list change nothing it decodes, and the trace's places
// are the file list's.

#include "RecordingSupport.hpp"
#include "TapeTestSupport.hpp"
#include "tapecodec/TapeSignal.hpp"
#include "tapecodec/TapeTrace.hpp"
#include "tests/support/TestFiles.hpp"

#include "tests/support/KeepingObserver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using TestFiles::TempDir;

using Tamrovex::TapeSignalClock;
using Tamrovex::TapeSignalSource;

namespace {

  using TestSignals::KeepingObserver;

  // Two chunks of about a second each and some silence: enough filter
  // blocks at 11025 Hz to enter the signal well inside.
  std::vector<uint8_t> shortTape()
  {
    SignalBuilder s;
    s.silence(2000).leader(1600);
    s.period(16).byte(0x00).byte(0x6A).byte(0xFF);
    s.block({ 0x00, 0x02, 'A', 'B' }).chunkEnd();
    s.silence(6000).leader(1600);
    s.period(16).byte(0x00).byte(0x6A).byte(1);
    s.block(patternBytes(40, 3)).chunkEnd();
    return s.silence(12000).levels;
  }

  void sox(const std::string& args)
  {
    std::string cmd = "sox -q " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  struct FirstPass {
    Tamrovex::TapeFiles files;
    Tamrovex::TapeDecoderTrace trace;
    KeepingObserver observer;
  };

  void readWithHooks(const std::string& path, FirstPass& p)
  {
    Tamrovex::TapeReadHooks hooks;
    hooks.trace = &p.trace;
    hooks.sampleObserver = &p.observer;
    ASSERT_TRUE(p.files.readTapeImage(path.c_str(), nullptr, 0, 600.0f, 3000.0f,
                                      &hooks));
  }

  // The same files, marks and places with hooks as without.
  void expectSameFiles(Tamrovex::TapeFiles& a, Tamrovex::TapeFiles& b)
  {
    ASSERT_EQ(a.getFileCount(), b.getFileCount());
    for (int i = 0; i < a.getFileCount(); i++) {
      const Tamrovex::TapeFile *f = a.getFile(i);
      const Tamrovex::TapeFile *g = b.getFile(i);
      EXPECT_EQ(f->fileName, g->fileName);
      EXPECT_EQ(f->fileData, g->fileData);
      EXPECT_EQ(f->hasErrors, g->hasErrors);
      EXPECT_EQ(f->isComplete, g->isComplete);
      EXPECT_EQ(f->headerTime, g->headerTime);
      EXPECT_EQ(f->dataChunkTimes, g->dataChunkTimes);
      EXPECT_EQ(f->errorTime, g->errorTime);
    }
  }

  // Reads n samples at sample `at` through the source; they must be those
  // of the first pass (fewer at the end of the signal).
  void expectStretch(TapeSignalSource& src, const FirstPass& p, uint64_t at,
                     size_t n)
  {
    SCOPED_TRACE(at);
    const size_t total = p.observer.values.size();
    src.seekSample(at);
    EXPECT_EQ(src.getPosition(), std::min<uint64_t>(at, total));
    std::vector<float> values(n);
    std::vector<uint8_t> levels(n);
    size_t got = src.read(values.data(), levels.data(), n);
    size_t expected = (at >= total ? 0 : std::min<size_t>(n, total - at));
    ASSERT_EQ(got, expected);
    for (size_t i = 0; i < got; i++) {
      ASSERT_EQ(values[i], p.observer.values[at + i]) << at + i;
      ASSERT_EQ(levels[i], p.observer.levels[at + i]) << at + i;
    }
  }

}  // namespace

TEST(TapeSignalSource, SoundFileStretchesMatchTheFirstPass)
{
  TempDir dir;
  const std::string native = dir / "short.tape";
  writeNativeImage(native, shortTape());
  std::vector<int16_t> rendered = RecordingTest::renderSignal(native, 20000);
  ASSERT_TRUE(RecordingTest::writeWav(dir / "source.wav", rendered, 24000));
  const struct {
    long fileRate;
    uint64_t factor;  // samples of the signal per frame of the file
  } cases[] = { { 44100, 1 }, { 16000, 3 }, { 11025, 4 } };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileRate);
    const std::string path = dir / ("r" + std::to_string(c.fileRate) + ".wav");
    sox("'" + dir / "source.wav" + "' -r " + std::to_string(c.fileRate) + " '"
        + path + "'");
    FirstPass p;
    readWithHooks(path, p);
    Tamrovex::TapeFiles plain;
    plain.readTapeImage(path.c_str(), nullptr, 0, 600.0f, 3000.0f);
    expectSameFiles(p.files, plain);
    ASSERT_EQ(p.files.getFileCount(), 1);
    EXPECT_TRUE(p.files.getFile(0)->isComplete);

    // The clock of the interpolated signal, and the file list's places.
    const TapeSignalClock& clock = p.trace.getClock();
    EXPECT_EQ(clock.sampleRate, c.fileRate * long(c.factor));
    EXPECT_EQ(clock.delaySamples, 3072U * c.factor + (c.factor - 1U));
    ASSERT_EQ(p.trace.getChunks().size(), 2U);
    const Tamrovex::TapeFile& f = *p.files.getFile(0);
    EXPECT_EQ(clock.imageSeconds(p.trace.getChunks()[0].syncEnd), f.headerTime);
    ASSERT_EQ(f.dataChunkTimes.size(), 1U);
    EXPECT_EQ(clock.imageSeconds(p.trace.getChunks()[1].syncEnd),
              f.dataChunkTimes[0]);
    const size_t total = p.observer.values.size();
    EXPECT_EQ(total, p.trace.getSignalEnd());

    // Values are the filtered samples, not levels.
    float largest = 0.0f;
    for (float v : p.observer.values)
      largest = std::max(largest, std::fabs(v));
    EXPECT_GT(largest, 5000.0f);

    TapeSignalSource src(path, 0, 600.0f, 3000.0f);
    EXPECT_TRUE(src.canSeek());
    EXPECT_EQ(src.getClock().sampleRate, clock.sampleRate);
    EXPECT_EQ(src.getClock().delaySamples, clock.delaySamples);
    const uint64_t k = c.factor;
    // Around the filter's blocks (2048 frames), the run-up of two blocks,
    // played on or entered afresh, backwards, and at the end.
    const uint64_t places[] = { 0,
                                1,
                                2048 * k - 1,
                                2048 * k,
                                6144 * k + 1,
                                total / 2,
                                total / 2 + 3000,
                                4096 * k + 7,
                                total - 5000,
                                total - 1,
                                total,
                                total + 100 };
    for (uint64_t at : places)
      expectStretch(src, p, at, 3000);
  }
}

TEST(TapeSignalSource, NativeImagePlaysAgainFromItsStart)
{
  TempDir dir;
  const std::string native = dir / "short.tape";
  writeNativeImage(native, shortTape());
  FirstPass p;
  readWithHooks(native, p);
  EXPECT_EQ(p.trace.getClock().delaySamples, 0U);
  // The levels are the values.
  for (size_t i = 0; i < p.observer.values.size(); i++)
    ASSERT_EQ(p.observer.values[i], float(p.observer.levels[i])) << i;
  TapeSignalSource src(native, 0, 600.0f, 3000.0f);
  EXPECT_FALSE(src.canSeek());
  const size_t total = p.observer.values.size();
  for (uint64_t at :
       { uint64_t(20000), uint64_t(5), uint64_t(total - 10), uint64_t(100000) })
    expectStretch(src, p, at, 5000);
}

TEST(TapeSignalClock, ImageSecondsAndBack)
{
  TapeSignalClock c;
  c.sampleRate = 44100;
  c.delaySamples = 3072;
  EXPECT_EQ(c.imageSeconds(0), 0.0);
  EXPECT_EQ(c.imageSeconds(3072), 0.0);
  EXPECT_NEAR(c.imageSeconds(3072 + 44100), 1.0, 1e-12);
  EXPECT_EQ(c.signalSeconds(44100), 1.0);
  EXPECT_EQ(c.sampleAtImageSeconds(-1.0), 0U);
  EXPECT_EQ(c.sampleAtImageSeconds(0.0), 0U);
  for (uint64_t s : { uint64_t(3073), uint64_t(3074), uint64_t(100000),
                      uint64_t(79380001), uint64_t(1) << 40 }) {
    EXPECT_EQ(c.sampleAtImageSeconds(c.imageSeconds(s)), s) << s;
    // Just above a sample's time is the next sample.
    double t = c.imageSeconds(s);
    EXPECT_EQ(c.sampleAtImageSeconds(std::nextafter(t, 1e300)), s + 1) << s;
  }
  TapeSignalClock none;
  EXPECT_EQ(none.imageSeconds(1000), 0.0);
  EXPECT_EQ(none.sampleAtImageSeconds(1.0), ~uint64_t(0));
}
