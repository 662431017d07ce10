// Sound files reached through openTapeFile: accepted ones become sound file
// tapes, refused ones fail with the sound file reader's message.

#include "test_sound_fixture.hpp"

#include "common/Exception.hpp"
#include "tape/Tape.hpp"

#include <memory>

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
      "invalid tape file sample rate" },
    { makeSound(dir, "r192000.wav", mono, 1, 192000, "-b 16"),
      "invalid tape file sample rate" },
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
