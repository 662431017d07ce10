// Recordings kept in lossy codecs (Ogg Vorbis, Opus, MP3) are read as
// read-only sound file tapes; their samples are decoded to 16 bits.

#include "test_sound_fixture.hpp"

#include <algorithm>
#include "tests/support/TestFiles.hpp"

using namespace SoundTest;

namespace {

  // The largest difference, in 8-bit levels, between the tape's levels and
  // the source's, at the best alignment within maxLag frames (a codec may
  // start late by its encoder's delay), over frames from..to of the source.
  int worstAlignedError(const std::vector<int>& levels,
                        const std::vector<int16_t>& source, size_t from,
                        size_t to, size_t maxLag, size_t& lag)
  {
    int best = 1000;
    for (size_t d = 0; d <= maxLag; d++) {
      int worst = 0;
      for (size_t i = from; i < to && i + d < levels.size(); i++)
        worst = std::max(worst,
                         std::abs(levels[i + d] - ((source[i] + 32768) >> 8)));
      if (worst < best) {
        best = worst;
        lag = d;
      }
    }
    return best;
  }

  // A square wave of 40-sample periods at nine tenths of full scale.
  std::vector<int16_t> loudSquare(size_t nFrames)
  {
    std::vector<int16_t> s(nFrames);
    for (size_t i = 0; i < nFrames; i++)
      s[i] = int16_t(((i / 20) & 1) ? -29500 : 29500);
    return s;
  }

}  // namespace

TEST(SoundLossy, VorbisOpusAndMP3AreReadOnlyRecordings)
{
  TempDir dir;
  // A 441 Hz tone at 44100 Hz (480 Hz at the 48000 Hz of Opus), 2.5 blocks.
  const size_t nFrames = 20000;
  std::vector<int16_t> tone = sine441(nFrames, 20000.0);
  struct Case {
    std::string path;
    long rate;
    size_t maxLag;
  };
  const Case cases[] = {
    { makeSound(dir, "tone.ogg", tone, 1, 44100, "-t ogg"), 44100, 0 },
    // lame's encoder delay is not removed by the decoder.
    { makeSound(dir, "tone.mp3", tone, 1, 44100, "-t mp3"), 44100, 2000 },
    { makeSoundWithLibsndfile(dir, "tone.opus", tone, 1, 48000,
                              SF_FORMAT_OGG | SF_FORMAT_OPUS),
      48000, 0 },
    { makeSoundWithLibsndfile(dir, "lib.mp3", tone, 1, 44100,
                              SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III),
      44100, 0 },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<unsigned char> before = TestFiles::readFileBytes(c.path);
    for (int mode = 0; mode <= 2; mode++) {
      ProbeTape tape(c.path.c_str(), mode, 8);
      EXPECT_TRUE(tape.getIsReadOnly()) << mode;
      EXPECT_EQ(tape.getSampleRate(), c.rate);
      EXPECT_EQ(tape.bitsInFile(), 16U);
      EXPECT_GE(tape.lengthSamples(), nFrames);
      EXPECT_LE(tape.lengthSamples(), nFrames + 2 * 1152);
      std::vector<int> levels = playSamples(tape, size_t(tape.lengthSamples()));
      size_t lag = 0;
      // The tone spans 156 levels; a wrong scale, lost blocks or noise
      // would give dozens.
      EXPECT_LE(
          worstAlignedError(levels, tone, 1000, nFrames - 2000, c.maxLag, lag),
          6);
      // After a seek back the same samples come again.
      tape.seek(0.0);
      std::vector<int> again = playSamples(tape, levels.size());
      EXPECT_TRUE(again == levels) << mode;
    }
    EXPECT_TRUE(TestFiles::readFileBytes(c.path) == before);
  }
}

TEST(SoundLossy, OvershootBeyondFullScaleIsLimitedNotWrapped)
{
  // The codecs' ringing takes a loud square wave beyond full scale; those
  // samples must stay at the top (or bottom) level, not turn up at the
  // other end. A sample in the middle of each half period keeps its sign.
  TempDir dir;
  const size_t nFrames = 20000;
  std::vector<int16_t> square = loudSquare(nFrames);
  const std::string paths[] = {
    makeSound(dir, "square.ogg", square, 1, 44100, "-t ogg"),
    makeSoundWithLibsndfile(dir, "square.mp3", square, 1, 44100,
                            SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III),
    makeSoundWithLibsndfile(dir, "square.opus", square, 1, 48000,
                            SF_FORMAT_OGG | SF_FORMAT_OPUS)
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ProbeTape tape(path.c_str(), 2, 8);
    std::vector<int> levels = playSamples(tape, size_t(tape.lengthSamples()));
    // The codec's delay, found as the shift that best keeps the signs.
    size_t bestLag = 0;
    size_t bestWrong = nFrames;
    for (size_t lag = 0; lag < 2000; lag++) {
      size_t wrong = 0;
      for (size_t i = 1000; i < nFrames - 2000; i++)
        wrong += ((levels[i + lag] >= 128) != (square[i] > 0));
      if (wrong < bestWrong) {
        bestWrong = wrong;
        bestLag = lag;
      }
    }
    size_t flipped = 0;
    size_t extreme = 0;
    for (size_t i = 1000; i < nFrames - 2000; i++) {
      int level = levels[i + bestLag];
      extreme += (level <= 2 || level >= 253);
      if ((i % 20) == 10)
        flipped += ((level >= 128) != (square[i] > 0));
    }
    EXPECT_EQ(flipped, 0U);
    // Some samples do reach the limits: the test sees the overshoot.
    EXPECT_GT(extreme, 0U);
  }
}
