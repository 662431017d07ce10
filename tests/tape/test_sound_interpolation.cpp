// Filtered recordings below 22050 Hz are played at a multiple of their rate,
// interpolated between the file's samples, so that the crossings of the
// signal keep their places instead of being rounded to whole samples.

#include "test_sound_fixture.hpp"

#include <algorithm>

using Tamrovex::Tape_SoundFile;
using namespace SoundTest;

namespace {

  std::vector<int16_t> sine(size_t nFrames, double frequency, long rate)
  {
    std::vector<int16_t> s(nFrames);
    for (size_t i = 0; i < nFrames; i++) {
      s[i] = int16_t(std::lrint(
          8000.0
          * std::sin(2.0 * M_PI * frequency * double(i) / double(rate))));
    }
    return s;
  }

}  // namespace

TEST(SoundInterpolation, LowRatesPlayAtAMultipleOfTheirRate)
{
  TempDir dir;
  struct Case {
    long rate;
    uint32_t factor;
  };
  // The smallest multiple that reaches 44100 Hz, below 22050 Hz only.
  const Case cases[] = {
    { 10000, 5 }, { 11025, 4 }, { 12000, 4 }, { 16000, 3 },
    { 20000, 3 }, { 22049, 3 }, { 22050, 1 }, { 44100, 1 }
  };
  const size_t nFrames = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    std::string path =
        makeSound(dir, "r" + std::to_string(c.rate) + ".wav",
                  sine(nFrames, 2400.0, c.rate), 1, c.rate, "-b 16");
    // Writable and unfiltered tapes always play a sample a frame.
    ProbeTape writable(path.c_str(), 1, 1);
    writable.setParameters(0, true, 600.0f, 3000.0f);
    EXPECT_EQ(writable.getSampleRate(), c.rate);
    ProbeTape tape(path.c_str(), 2, 1);
    tape.setParameters(0, false, 600.0f, 3000.0f);
    EXPECT_EQ(tape.getSampleRate(), c.rate);
    EXPECT_EQ(tape.lengthSamples(), nFrames);
    EXPECT_EQ(tape.getSignalDelaySamples(), 0U);
    tape.setParameters(0, true, 600.0f, 3000.0f);
    EXPECT_EQ(tape.getSampleRate(), c.rate * long(c.factor));
    EXPECT_EQ(tape.getFileSampleRate(), c.rate);
    // The delay is the filter's at the file's rate, plus one frame less one
    // sample for the interpolation.
    EXPECT_EQ(tape.getSignalDelaySamples(), 3072U * c.factor + c.factor - 1U);
    // The filter's delay is played beyond the end of the file.
    EXPECT_EQ(tape.lengthSamples(),
              c.factor == 1U ? nFrames : (nFrames + 3072U) * c.factor);
    // The last sample of each frame is the file's own filtered sample.
    std::vector<int> plain = playSamples(writable, nFrames);
    std::vector<int> fine = playSamples(tape, nFrames * c.factor);
    size_t mismatches = 0;
    for (size_t i = 0; i < nFrames; i++)
      mismatches += (fine[i * c.factor + c.factor - 1U] != plain[i]);
    EXPECT_EQ(mismatches, 0U);
  }
}

TEST(SoundInterpolation, CrossingsKeepTheirPlacesBetweenSamples)
{
  // 2400 Hz (the leader tone) at 16000 Hz: 6.67 samples a period, which
  // whole samples give as 6 or 7, and at 3 times the rate 20 samples.
  TempDir dir;
  const long rate = 16000;
  const size_t nFrames = 12000;
  std::string path =
      makeSound(dir, "tone.wav", sine(nFrames, 2400.0, rate), 1, rate, "-b 16");
  ProbeTape tape(path.c_str(), 2, 1);
  tape.setParameters(0, true, 600.0f, 3000.0f);
  ASSERT_EQ(tape.getSampleRate(), 48000L);
  std::vector<int> levels = playSamples(tape, nFrames * 3);
  // The rising edges once the filter has settled, up to where the input
  // ends (both delayed by the filter).
  std::vector<size_t> edges;
  for (size_t i = (3072 + 2048) * 3; i < nFrames * 3; i++) {
    if (levels[i] == 1 && levels[i - 1] == 0)
      edges.push_back(i);
  }
  ASSERT_GT(edges.size(), 100U);
  int shortest = 1000;
  int longest = 0;
  for (size_t i = 1; i < edges.size(); i++) {
    shortest = std::min(shortest, int(edges[i] - edges[i - 1]));
    longest = std::max(longest, int(edges[i] - edges[i - 1]));
  }
  EXPECT_GE(shortest, 19);
  EXPECT_LE(longest, 21);
  // Positions in seconds keep their meaning: seeking to 0.5 s lands on the
  // sample of 0.5 s at the tape's rate.
  tape.seek(0.5);
  EXPECT_EQ(tape.positionSamples(), 24000U);
  EXPECT_DOUBLE_EQ(tape.getPosition(), 0.5);
  EXPECT_DOUBLE_EQ(tape.getLength(), double(nFrames + 3072) / double(rate));
}
