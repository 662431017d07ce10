// Sound files reached through openTapeFile: accepted ones become sound file
// tapes, refused ones fail with the sound file reader's message.

#include "test_sound_fixture.hpp"

#include "common/Exception.hpp"
#include "tape/Tape.hpp"

#include <memory>
#include "tests/support/TestFiles.hpp"

using namespace SoundTest;

TEST(SoundOpen, RefusedSoundFilesFailWithTheirMessage)
{
  TempDir dir;
  std::vector<int16_t> mono = sine441(1500, 10000.0);
  std::vector<int16_t> many(17 * 300, int16_t(100));
  const struct {
    std::string path;
    const char *message;
  } cases[] = {
    { makeSound(dir, "r8000.wav", mono, 1, 8000, "-b 16"),
      "invalid tape file sample rate: 8000 Hz (10000 to 120000 Hz are read)" },
    { makeSound(dir, "r192000.wav", mono, 1, 192000, "-b 16"),
      "invalid tape file sample rate: 192000 Hz (10000 to 120000 Hz are "
      "read)" },
    { makeSound(dir, "c17.wav", many, 17, 44100, "-b 16"),
      "invalid number of channels in tape file" },
    { makeSoundWithLibsndfile(dir, "dwvw.aiff", mono, 1, 44100,
                              SF_FORMAT_AIFF | SF_FORMAT_DWVW_16),
      "invalid tape file format" },
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tamrovex::identifyTapeFile(c.path.c_str()),
              Tamrovex::TapeFileFormat::soundFile)
        << c.path;
    for (int mode = 0; mode <= 2; mode++) {
      try {
        std::unique_ptr<Tamrovex::Tape> tape(
            Tamrovex::openTapeFile(c.path.c_str(), mode, 24000, 1));
        ADD_FAILURE() << c.path << " opened in mode " << mode;
      }
      catch (Tamrovex::Exception& e) {
        EXPECT_STREQ(e.what(), c.message) << c.path << " mode " << mode;
      }
    }
  }
}

TEST(SoundOpen, AcceptedSoundFilesBecomeSoundFileTapes)
{
  TempDir dir;
  std::vector<int16_t> stereo;
  for (int16_t s : sine441(2000, 10000.0)) {
    stereo.push_back(int16_t(-s));
    stereo.push_back(s);
  }
  std::string path = makeSound(dir, "tape.wav", stereo, 2, 48000, "-b 16");
  for (int mode : { 0, 1, 2 }) {
    std::unique_ptr<Tamrovex::Tape> tape(
        Tamrovex::openTapeFile(path.c_str(), mode, 24000, 1));
    Tamrovex::Tape_SoundFile *sound =
        dynamic_cast<Tamrovex::Tape_SoundFile *>(tape.get());
    ASSERT_NE(sound, nullptr) << mode;
    EXPECT_EQ(tape->getSampleRate(), 48000L);
    EXPECT_EQ(tape->getIsReadOnly(), mode == 2);
    sound->setParameters(1, false, 600.0f, 3000.0f);
    std::vector<int> levels = playSamples(*tape, 2000);
    for (size_t i = 0; i < 2000; i++)
      ASSERT_EQ(levels[i], stereo[i * 2 + 1] >= 0 ? 1 : 0) << i;
  }
}

// The sound options given to openTapeFile reach a sound file as
// setParameters would set them, and its delay is read through the Tape
// interface; every other image ignores them.
TEST(SoundOpen, SoundOptionsReachOnlySoundFiles)
{
  using Tamrovex::TapeOpenMode;
  TempDir dir;
  std::vector<int16_t> stereo;
  for (int16_t s : sine441(3000, 10000.0)) {
    stereo.push_back(s);
    stereo.push_back(int16_t(-s));
  }
  Tamrovex::TapeSoundOptions options;
  options.channel = 5;  // limited to the last channel
  options.isFilterEnabled = true;
  options.minFreq = 600.0f;
  options.maxFreq = 3000.0f;
  // At 11025 Hz a filtered read-only file is interpolated (4 times the
  // rate); at 48000 Hz it plays one sample a frame.
  for (long rate : { 11025L, 48000L }) {
    SCOPED_TRACE(rate);
    std::string path = makeSound(dir, "tape" + std::to_string(rate) + ".wav",
                                 stereo, 2, rate, "-b 16");
    Tamrovex::Tape_SoundFile direct(path.c_str(), 2, 1);
    direct.setParameters(1, true, 600.0f, 3000.0f);
    std::unique_ptr<Tamrovex::Tape> opened(Tamrovex::openTapeFile(
        path.c_str(), TapeOpenMode::readOnly, 24000L, 1, options));
    ASSERT_NE(dynamic_cast<Tamrovex::Tape_SoundFile *>(opened.get()), nullptr);
    EXPECT_EQ(opened->getSampleRate(), direct.getSampleRate());
    EXPECT_EQ(opened->getSampleRate(), rate < 22050L ? 44100L : rate);
    EXPECT_EQ(opened->getSignalDelaySamples(), direct.getSignalDelaySamples());
    EXPECT_GT(opened->getSignalDelaySamples(), 0U);
    const size_t n =
        size_t(opened->getLength() * double(opened->getSampleRate())) + 100U;
    EXPECT_EQ(playSamples(*opened, n), playSamples(direct, n));
    // Without options a sound file plays channel 0 unfiltered.
    std::unique_ptr<Tamrovex::Tape> plain(
        Tamrovex::openTapeFile(path.c_str(), TapeOpenMode::readOnly));
    EXPECT_EQ(plain->getSampleRate(), rate);
    EXPECT_EQ(plain->getSignalDelaySamples(), 0U);
    std::vector<int> levels = playSamples(*plain, 3000);
    for (size_t i = 0; i < 3000; i++)
      ASSERT_EQ(levels[i], stereo[i * 2] >= 0 ? 1 : 0) << i;
  }
  // A native tape takes no options: the same samples with them as without.
  std::string native = dir / "plain.tape";
  writeBytes(native, std::vector<unsigned char>{ 0x5A, 0x0F, 0xF0, 0x81 });
  std::unique_ptr<Tamrovex::Tape> withOptions(Tamrovex::openTapeFile(
      native.c_str(), TapeOpenMode::readOnly, 24000L, 1, options));
  std::unique_ptr<Tamrovex::Tape> without(
      Tamrovex::openTapeFile(native.c_str(), 2));
  EXPECT_EQ(withOptions->getSampleRate(), 24000L);
  EXPECT_EQ(withOptions->getSignalDelaySamples(), 0U);
  EXPECT_EQ(playSamples(*withOptions, 40), playSamples(*without, 40));
}

// The named modes are the numbered ones: each opens a file as its number
// does.
TEST(SoundOpen, NamedOpenModesAreTheNumberedOnes)
{
  using Tamrovex::TapeOpenMode;
  TempDir dir;
  std::string path =
      makeSound(dir, "tape.wav", sine441(500, 10000.0), 1, 44100, "-b 16");
  const struct {
    TapeOpenMode mode;
    int number;
    bool isReadOnly;
  } cases[] = {
    { TapeOpenMode::readWriteOrReadOnlyOrCreate, 0, false },
    { TapeOpenMode::readWriteOrReadOnly, 1, false },
    { TapeOpenMode::readOnly, 2, true },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    std::unique_ptr<Tamrovex::Tape> named(
        Tamrovex::openTapeFile(path.c_str(), c.mode));
    std::unique_ptr<Tamrovex::Tape> numbered(
        Tamrovex::openTapeFile(path.c_str(), c.number));
    EXPECT_EQ(named->getIsReadOnly(), c.isReadOnly);
    EXPECT_EQ(numbered->getIsReadOnly(), c.isReadOnly);
  }
  // A missing file: created by mode 0, refused by modes 1 and 2.
  for (TapeOpenMode mode :
       { TapeOpenMode::readWriteOrReadOnly, TapeOpenMode::readOnly }) {
    try {
      Tamrovex::openTapeFile((dir / "missing.tape").c_str(), mode);
      ADD_FAILURE() << "a missing file opened";
    }
    catch (Tamrovex::Exception& e) {
      EXPECT_STREQ(e.what(), "error opening tape file");
    }
  }
  std::unique_ptr<Tamrovex::Tape> created(Tamrovex::openTapeFile(
      (dir / "missing.tape").c_str(), TapeOpenMode::readWriteOrReadOnlyOrCreate,
      31250L, 1));
  EXPECT_EQ(created->getSampleRate(), 31250L);
  // create replaces even a sound file with a new native tape.
  std::unique_ptr<Tamrovex::Tape> replaced(
      Tamrovex::openTapeFile(path.c_str(), TapeOpenMode::create, 48000L, 1));
  EXPECT_EQ(dynamic_cast<Tamrovex::Tape_SoundFile *>(replaced.get()), nullptr);
  EXPECT_EQ(replaced->getSampleRate(), 48000L);
  EXPECT_FALSE(replaced->getIsReadOnly());
  EXPECT_EQ(TestFiles::readFileBytes(path).size(), 4096U);
}
