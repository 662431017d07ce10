// Sound files reached through openTapeFile: accepted ones become sound file
// tapes, refused ones fall through to the native reader as raw samples.

#include "test_sound_fixture.hpp"

#include "tape/Tape.hpp"
#include "tape/Tape_Tamrovex.hpp"

#include <memory>

using namespace SoundTest;

TEST(SoundOpen, RefusedSoundFilesOpenAsRawNativeTapes)
{
  TempDir dir;
  std::vector<int16_t>  mono = sine441(1500, 10000.0);
  std::vector<int16_t>  many(17 * 300, int16_t(100));
  const std::string paths[] = {
    makeSound(dir, "r8000.wav", mono, 1, 8000, "-b 16"),
    makeSound(dir, "c17.wav", many, 17, 44100, "-b 16")
  };
  for (const std::string& path : paths) {
    std::unique_ptr<Tamrovex::Tape> tape(
        Tamrovex::openTapeFile(path.c_str(), 2, 24000, 1));
    ASSERT_TRUE(tape) << path;
    EXPECT_EQ(dynamic_cast<Tamrovex::Tape_SoundFile *>(tape.get()), nullptr) << path;
    EXPECT_NE(dynamic_cast<Tamrovex::Tape_Tamrovex *>(tape.get()), nullptr) << path;
    EXPECT_EQ(tape->getSampleRate(), 24000L) << path;
    // Raw 1-bit samples: eight a byte.
    EXPECT_DOUBLE_EQ(tape->getLength() * 24000.0,
                     double(readBytes(path).size() * 8)) << path;
  }
}

TEST(SoundOpen, AcceptedSoundFilesBecomeSoundFileTapes)
{
  TempDir dir;
  std::vector<int16_t>  stereo;
  for (int16_t s : sine441(2000, 10000.0)) {
    stereo.push_back(int16_t(-s));
    stereo.push_back(s);
  }
  std::string path = makeSound(dir, "tape.wav", stereo, 2, 48000, "-b 16");
  for (int mode : { 0, 1, 2 }) {
    std::unique_ptr<Tamrovex::Tape> tape(
        Tamrovex::openTapeFile(path.c_str(), mode, 24000, 1));
    Tamrovex::Tape_SoundFile  *sound =
        dynamic_cast<Tamrovex::Tape_SoundFile *>(tape.get());
    ASSERT_NE(sound, nullptr) << mode;
    EXPECT_EQ(tape->getSampleRate(), 48000L);
    EXPECT_EQ(tape->getIsReadOnly(), mode == 2);
    sound->setParameters(1, false, 600.0f, 3000.0f);
    std::vector<int>  levels = playSamples(*tape, 2000);
    for (size_t i = 0; i < 2000; i++)
      ASSERT_EQ(levels[i], stereo[i * 2 + 1] >= 0 ? 1 : 0) << i;
  }
}
