// Recording into existing sound files, flushing, and seeking.

#include "test_sound_fixture.hpp"

#include "common/Exception.hpp"

#include <csignal>

#include <sys/resource.h>
#include "tests/support/TestFiles.hpp"

using Tamrovex::Tape_SoundFile;
using namespace SoundTest;

namespace {

  // 16-bit samples whose 8-bit level is the frame number mod 256.
  std::vector<int16_t> levelRamp(size_t nFrames)
  {
    std::vector<int16_t> s(nFrames);
    for (size_t i = 0; i < nFrames; i++)
      s[i] = int16_t(int32_t((i & 255) << 8) - 32768 + 0x55);
    return s;
  }

}  // namespace

TEST(SoundRecord, OneBitLevelsGoIntoTheChosenChannelOnly)
{
  TempDir dir;
  const size_t nFrames = 3000;
  std::vector<int16_t> stereo;
  for (size_t i = 0; i < nFrames; i++) {
    stereo.push_back(int16_t(i * 7));
    stereo.push_back(int16_t(-int32_t(i * 5)));
  }
  // libsndfile updates floating point WAV files made by sox wrongly (those
  // open read-only), but those that it made itself correctly.
  const std::string paths[] = {
    makeSound(dir, "s16.wav", stereo, 2, 44100, "-b 16"),
    makeSound(dir, "s24.wav", stereo, 2, 44100, "-b 24"),
    makeSoundWithLibsndfile(dir, "f32.wav", stereo, 2, 44100,
                            SF_FORMAT_WAV | SF_FORMAT_FLOAT)
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const size_t first = 100;
    const size_t count = 2500;  // crosses two block boundaries
    {
      Tape_SoundFile tape(path.c_str(), 1, 1);
      ASSERT_FALSE(tape.getIsReadOnly());
      tape.setParameters(1, false, 0.0f, 0.0f);
      tape.seek(double(first) / 44100.0);
      tape.record();
      ASSERT_TRUE(tape.getIsRecordOn());
      tape.setIsMotorOn(true);
      for (size_t i = 0; i < count; i++) {
        tape.setInputSignal(int((i / 7) & 1));
        tape.runOneSample();
        // What plays back is the sample that was there before.
        int before = stereo[(first + i) * 2 + 1];
        ASSERT_EQ(tape.getOutputSignal(), before >= 0 ? 1 : 0) << i;
      }
    }
    int channels = 0;
    std::vector<int32_t> after = readSound(path, channels);
    ASSERT_EQ(channels, 2);
    ASSERT_GE(after.size(), nFrames * 2);
    for (size_t i = 0; i < nFrames; i++) {
      // 24-bit files keep only 16 bits of what is written, so compare the
      // original samples as they read back, through the top 16 bits.
      ASSERT_EQ(after[i * 2], stereo[i * 2]) << "channel 0, frame " << i;
      int32_t expected = stereo[i * 2 + 1];
      if (i >= first && i < first + count)
        expected = (((i - first) / 7) & 1) ? 16384 : -16384;
      ASSERT_EQ(after[i * 2 + 1], expected) << "channel 1, frame " << i;
    }
  }
}

TEST(SoundRecord, WiderSampleSizesStoreEvenlySpacedLevels)
{
  struct Case {
    int bitsPerSample;
    int input;
    int32_t stored;
    int playedBack;
  };
  const Case cases[] = { { 1, -5, -16384, 0 },   { 1, 1, 16384, 1 },
                         { 1, 9, 16384, 1 },     { 2, 0, -24576, 0 },
                         { 2, 1, -8192, 1 },     { 2, 2, 8192, 2 },
                         { 2, 3, 24576, 3 },     { 2, 7, 24576, 3 },
                         { 4, 0, -30720, 0 },    { 4, 8, 2048, 8 },
                         { 4, 15, 30720, 15 },   { 4, 99, 30720, 15 },
                         { 8, -1, -32640, 0 },   { 8, 128, 128, 128 },
                         { 8, 255, 32640, 255 }, { 8, 300, 32640, 255 } };
  TempDir dir;
  const size_t n = sizeof(cases) / sizeof(cases[0]);
  for (int bits : { 1, 2, 4, 8 }) {
    SCOPED_TRACE(bits);
    std::string path =
        makeSound(dir, "levels.wav", std::vector<int16_t>(n, int16_t(1234)), 1,
                  48000, "-b 16");
    {
      Tape_SoundFile tape(path.c_str(), 0, bits);
      tape.record();
      tape.setIsMotorOn(true);
      for (const Case& c : cases) {
        tape.setInputSignal(c.input);
        tape.runOneSample();
      }
      // Stopping writes the block.
      tape.stop();
      EXPECT_FALSE(tape.getIsPlaybackOn());
      tape.seek(0.0);
      std::vector<int> levels = playSamples(tape, n);
      for (size_t i = 0; i < n; i++) {
        if (cases[i].bitsPerSample == bits) {
          EXPECT_EQ(levels[i], cases[i].playedBack)
              << "input " << cases[i].input;
        }
      }
    }
    int channels = 0;
    std::vector<int32_t> stored = readSound(path, channels);
    // The file grows to a whole block of 1024 frames.
    ASSERT_GE(stored.size(), n);
    for (size_t i = 0; i < n; i++) {
      if (cases[i].bitsPerSample == bits) {
        EXPECT_EQ(stored[i], cases[i].stored) << "input " << cases[i].input;
      }
    }
  }
}

TEST(SoundRecord, PendingSamplesReachTheFileWhenTheMotorStopsOrTheTapeStops)
{
  TempDir dir;
  for (int way = 0; way < 2; way++) {
    std::string path =
        makeSound(dir, "flush.wav", std::vector<int16_t>(2000, int16_t(-5)), 1,
                  44100, "-b 16");
    Tape_SoundFile tape(path.c_str(), 1, 1);
    tape.record();
    tape.setIsMotorOn(true);
    for (int i = 0; i < 10; i++) {
      tape.setInputSignal(1);
      tape.runOneSample();
    }
    int channels = 0;
    EXPECT_EQ(readSound(path, channels)[0], -5) << "written before a flush";
    if (way == 0)
      tape.setIsMotorOn(false);
    else
      tape.stop();
    std::vector<int32_t> samples = readSound(path, channels);
    EXPECT_EQ(samples[0], 16384) << way;
    EXPECT_EQ(samples[9], 16384) << way;
    EXPECT_EQ(samples[10], -5) << way;
  }
}

TEST(SoundRecord, RecordingPastTheEndLengthensTheFile)
{
  TempDir dir;
  std::string path =
      makeSound(dir, "short.wav", std::vector<int16_t>(1500, int16_t(300)), 1,
                44100, "-b 16");
  {
    ProbeTape tape(path.c_str(), 1, 1);
    tape.seek(1.0e6);
    EXPECT_EQ(tape.positionSamples(), 1500U);
    tape.record();
    tape.setIsMotorOn(true);
    for (int i = 0; i < 1000; i++) {
      tape.setInputSignal(0);
      tape.runOneSample();
    }
    EXPECT_EQ(tape.positionSamples(), 2500U);
    tape.setIsMotorOn(false);
    // Whole blocks of 1024 frames are written.
    EXPECT_GE(tape.lengthSamples(), 2500U);
    EXPECT_LE(tape.lengthSamples(), 3072U);
  }
  int channels = 0;
  std::vector<int32_t> samples = readSound(path, channels);
  ASSERT_GE(samples.size(), 2500U);
  for (size_t i = 0; i < 2500; i++)
    ASSERT_EQ(samples[i], i < 1500 ? 300 : -16384) << i;
}

TEST(SoundRecord, ReadOnlyTapesOnlyPlay)
{
  TempDir dir;
  std::string path =
      makeSound(dir, "ro.wav", levelRamp(2100), 1, 44100, "-b 16");
  std::vector<unsigned char> before = TestFiles::readFileBytes(path);
  {
    Tape_SoundFile tape(path.c_str(), 2, 8);
    tape.record();
    EXPECT_TRUE(tape.getIsPlaybackOn());
    EXPECT_FALSE(tape.getIsRecordOn());
    tape.setIsMotorOn(true);
    for (int i = 0; i < 2100; i++) {
      tape.setInputSignal(0);
      tape.runOneSample();
      ASSERT_EQ(tape.getOutputSignal(), i & 255) << i;
    }
    tape.stop();
  }
  EXPECT_EQ(TestFiles::readFileBytes(path), before);
}

TEST(SoundRecord, SeekingMovesToTheNearestSampleWithinTheTape)
{
  TempDir dir;
  const size_t nFrames = 5000;
  std::string path =
      makeSound(dir, "seek.wav", levelRamp(nFrames), 1, 20000, "-b 16");
  ProbeTape tape(path.c_str(), 2, 8);
  EXPECT_DOUBLE_EQ(tape.getLength(), 0.25);
  struct Step {
    int kind;  // 0 seek, 1 forward, 2 backward
    double t;
    uint64_t expected;
  };
  const Step steps[] = {
    // Each step is followed by one sample played, which moves on by one.
    { 0, 0.1, 2000 },
    { 0, 0.100024, 2000 },  // 2000.48: nearest sample
    { 0, 0.100026, 2001 },  // 2000.52
    { 0, -3.0, 0 },
    { 0, 1.0e30, 5000 },  // the end; playing does not pass it
    { 1, 1.0, 5000 },     // forward past the end stops there
    { 2, 0.05, 4000 },
    { 2, -1.0, 4001 },    // negative moves are taken as 0
    { 1, 0.0123, 4248 },  // from 4002
    { 2, 10.0, 0 },
    { 1, 0.05, 1001 }  // from 1
  };
  tape.play();
  tape.setIsMotorOn(true);
  for (const Step& s : steps) {
    if (s.kind == 0)
      tape.seek(s.t);
    else
      tape.seekToCuePoint(s.kind == 1, s.t);
    ASSERT_EQ(tape.positionSamples(), s.expected) << s.kind << " " << s.t;
    tape.runOneSample();
    if (s.expected < nFrames) {
      EXPECT_EQ(tape.getOutputSignal(), int(s.expected & 255)) << s.t;
    }
  }
  // Playing stops at the end of the tape.
  tape.seek(0.2499);
  playSamples(tape, 20);
  EXPECT_EQ(tape.positionSamples(), nFrames);
  // The motor gates the tape.
  tape.seek(0.0);
  tape.setIsMotorOn(false);
  tape.runOneSample();
  EXPECT_EQ(tape.positionSamples(), 0U);
}

namespace {

  // Limits the size of files that this process may write, for the lifetime
  // of the object; writes past the limit fail (with the signal that would
  // end the process ignored).
  class FileSizeLimit {
   public:
    explicit FileSizeLimit(rlim_t maxBytes)
    {
      getrlimit(RLIMIT_FSIZE, &saved);
      oldHandler = std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = saved;
      limit.rlim_cur = maxBytes;
      isSet = (setrlimit(RLIMIT_FSIZE, &limit) == 0);
    }
    ~FileSizeLimit()
    {
      setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, oldHandler);
    }
    bool isSet;

   private:
    struct rlimit saved;
    void (*oldHandler)(int);
  };

}  // namespace

TEST(SoundRecord, AFailedBlockWriteIsReportedAndTheTapeStaysUsable)
{
  TempDir dir;
  std::vector<int16_t> samples(1500);
  for (size_t i = 0; i < samples.size(); i++)
    samples[i] = int16_t(i * 16);
  std::string path = makeSound(dir, "full.wav", samples, 1, 44100, "-b 16");
  const size_t fileSize = TestFiles::readFileBytes(path).size();
  std::string failure;
  {
    ProbeTape tape(path.c_str(), 1, 8);
    ASSERT_FALSE(tape.getIsReadOnly());
    tape.seek(1.0e6);
    tape.record();
    tape.setIsMotorOn(true);
    {
      // The file may not grow: the block 1024 .. 2047 cannot be written in
      // full when the recording crosses into the next block.
      FileSizeLimit limit(fileSize);
      ASSERT_TRUE(limit.isSet);
      try {
        for (int i = 0; i < 1000; i++) {
          tape.setInputSignal(255);
          tape.runOneSample();
        }
      }
      catch (Tamrovex::Exception& e) {
        failure = e.what();
      }
      // The position had moved on to the next block before the report.
      EXPECT_EQ(tape.positionSamples(), 2048U);
      // A dirty block that cannot be written is reported by stop() too.
      tape.setInputSignal(0);
      tape.runOneSample();
      EXPECT_THROW(tape.stop(), Tamrovex::Exception);
    }
    EXPECT_EQ(failure, "error writing tape file - is the disk full ?");
    // Still usable: the samples before the recording read back unchanged.
    tape.seek(0.0);
    std::vector<int> levels = playSamples(tape, 1500);
    for (size_t i = 0; i < 1500; i++)
      ASSERT_EQ(levels[i], (samples[i] + 32768) >> 8) << i;
  }
}
