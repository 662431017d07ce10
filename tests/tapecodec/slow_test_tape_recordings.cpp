// Tapes written by the editor, rendered as sound recordings and altered with
// sox as real recordings are (other rates, speed, noise, polarity, a tone
// control, a second channel), read back through the sound file reader with
// the editor's default filter of 600 ... 3000 Hz. Recordings damaged as in
// a user's report must not give a file without marks whose data is wrong.

#include "RecordingSupport.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using TestFiles::TempDir;

namespace {

  class TapeRecordings : public ::testing::Test {
   protected:
    static void SetUpTestSuite()
    {
      dir_ = new TempDir();
      RecordingTest::writeStandardTape(*dir_ / "source.tape", dir_->path());
      signal_ = RecordingTest::renderSignal(*dir_ / "source.tape", 12000);
      ASSERT_TRUE(
          RecordingTest::writeWav(*dir_ / "source.wav", signal_, 24000));
      // The source resampled to 44100 Hz, and white noise of the same
      // length 20 dB below the signal (the square wave's RMS is 12000/32768
      // of full scale, uniform noise of amplitude a has RMS a/sqrt(3)).
      sox("'" + *dir_ / "source.wav" + "' -r 44100 '" + *dir_ / "s44.wav"
          + "'");
      double seconds = double(signal_.size()) / 24000.0;
      sox("-n -r 44100 -c 1 -b 16 '" + *dir_ / "noise.wav" + "' synth "
          + std::to_string(seconds) + " whitenoise vol 0.0634");
      sox("-n -r 44100 -c 1 -b 16 '" + *dir_ / "loudnoise.wav" + "' synth "
          + std::to_string(seconds) + " whitenoise vol 0.5");
    }
    static void TearDownTestSuite()
    {
      delete dir_;
      dir_ = nullptr;
    }
    // -R: the same random numbers on every run.
    static void sox(const std::string& args)
    {
      std::string cmd = "sox -R -q " + args;
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static std::string readBack(const std::string& path, int channel)
    {
      Tamrovex::TapeFiles files;
      files.readTapeImage(path.c_str(), nullptr, channel, 600.0f, 3000.0f);
      return RecordingTest::checkStandardFiles(files);
    }
    static TempDir *dir_;
    static std::vector<int16_t> signal_;
  };

  TempDir *TapeRecordings::dir_ = nullptr;
  std::vector<int16_t> TapeRecordings::signal_;

}  // namespace

TEST_F(TapeRecordings, AlteredRecordingsComeBackComplete)
{
  const TempDir& d = *dir_;
  const std::string src = "'" + d / "source.wav" + "'";
  const std::string s44 = "'" + d / "s44.wav" + "'";
  // sox INPUTS OUTPUT EFFECTS; no inputs: the source file itself is read.
  const struct {
    const char *what;
    std::string inputs;
    std::string effects;
    int channel;
  } cases[] = {
    { "own rate, 24000 Hz", "", "", 0 },
    { "resampled to 44100 Hz", src + " -r 44100", "", 0 },
    { "resampled to 48000 Hz", src + " -r 48000", "", 0 },
    { "played 4 % fast", src + " -r 44100", "speed 1.04", 0 },
    { "played 4 % slow", src + " -r 44100", "speed 0.96", 0 },
    { "white noise 20 dB below",
      "-m -v 1 " + s44 + " -v 1 '" + d / "noise.wav" + "'", "", 0 },
    { "inverted", s44, "vol -1", 0 },
    { "low-passed at 5 kHz", s44, "lowpass 5000", 0 },
    { "signal on channel 1, noise on channel 0",
      "-M '" + d / "loudnoise.wav" + "' " + s44, "", 1 },
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = d / "source.wav";
    if (!c.inputs.empty()) {
      path = d / ("case" + std::to_string(n++) + ".wav");
      sox(c.inputs + " '" + path + "' " + c.effects);
    }
    EXPECT_EQ(readBack(path, c.channel), "") << c.what;
  }
}

TEST_F(TapeRecordings, DropoutInRecordingMarksTheFile)
{
  // 50 ms of silence in the middle of the first file's data chunk: the file
  // is kept with its errors, the second one is unharmed.
  std::vector<int16_t> v = signal_;
  // The first file's data chunk starts after its header (about 3 s) and a
  // 2 s leader; its 300 bytes take about a second.
  size_t start = size_t(24000 * 5.6);
  std::fill(v.begin() + long(start), v.begin() + long(start + 1200), 0);
  std::string wav = *dir_ / "dropout24.wav";
  ASSERT_TRUE(RecordingTest::writeWav(wav, v, 24000));
  std::string path = *dir_ / "dropout.wav";
  sox("'" + wav + "' -r 44100 '" + path + "'");
  Tamrovex::TapeFiles files;
  files.readTapeImage(path.c_str(), nullptr, 0, 600.0f, 3000.0f);
  ASSERT_EQ(files.getFileCount(), 2);
  EXPECT_EQ(files.getFile(0)->fileName, "SHORT.BAS");
  EXPECT_TRUE(files.getFile(0)->hasErrors);
  EXPECT_FALSE(files.getFile(0)->isComplete);
  EXPECT_LT(files.getFile(0)->fileData.size(), 300U);
  EXPECT_EQ(files.getFile(1)->fileName, "TINY.DAT");
  EXPECT_TRUE(files.getFile(1)->isComplete);
  EXPECT_FALSE(files.getFile(1)->hasErrors);
}

TEST(TapeRecordingDamage, NoWrongFileIsShownWithoutMarks)
{
  // Four files written with "tape build" and rendered with "tape render",
  // then degraded with sox as in the report that found files glued from
  // others' chunks and files gone without a word.
  TempDir d;
  const std::string tool =
      std::string(TAMROVEX_BINARY_DIR) + "/tool/tamrovex-tool";
  const struct {
    const char *name;
    size_t size;
  } specs[] = { { "hello.bas", 28 },
                { "rand3k.bin", 3000 },
                { "numbers.txt", 1892 },
                { "rand20k.bin", 20000 } };
  std::string names;
  unsigned seed = 1;
  for (const auto& s : specs) {
    std::vector<uint8_t> data = RecordingTest::fileBytes(s.size, seed++);
    std::FILE *f = std::fopen((d / s.name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    names += " '" + d / s.name + "'";
  }
  auto run = [](const std::string& cmd) {
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  };
  run("'" + tool + "' tape build '" + d / "four.tap" + "'" + names);
  run("'" + tool + "' tape render '" + d / "four.tap" + "' '" + d / "r44.wav"
      + "' --rate 44100");
  run("'" + tool + "' tape render '" + d / "four.tap" + "' '" + d / "r22.wav"
      + "' --rate 22050");
  const struct {
    const char *what;
    std::vector<std::string> steps;  // sox INPUT OUTPUT EFFECT, in turn
  } cases[] = {
    { "44.1 kHz, vol 0.2, then highpass 900",
      { "r44.wav a1.wav vol 0.2", "a1.wav a.wav highpass 900" } },
    { "22.05 kHz, vol 0.2, then highpass 600",
      { "r22.wav b1.wav vol 0.2", "b1.wav b.wav highpass 600" } },
    { "22.05 kHz, speed 1.2", { "r22.wav c.wav speed 1.2" } },
  };
  Tamrovex::TapeFiles recorded;
  recorded.readTapeImage((d / "four.tap").c_str(), nullptr, 0, 600.0f, 3000.0f);
  ASSERT_EQ(recorded.getFileCount(), 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string last;
    for (const std::string& step : c.steps) {
      std::string in = step.substr(0, step.find(' '));
      std::string rest = step.substr(step.find(' ') + 1);
      std::string out = rest.substr(0, rest.find(' '));
      run("cd '" + d.path() + "' && sox -q " + in + " " + out + " "
          + rest.substr(rest.find(' ') + 1));
      last = out;
    }
    Tamrovex::TapeFiles files;
    files.readTapeImage((d / last).c_str(), nullptr, 0, 600.0f, 3000.0f);
    RecordingTest::Audit a = RecordingTest::auditFiles(files, recorded);
    EXPECT_EQ(a.wrong, 0) << a.wrongNames;
    // Damage shows: what did not come back intact is marked or noted.
    int intact = a.listed - a.marked;
    if (intact < 4) {
      EXPECT_GT(a.marked + a.noted, 0);
    }
  }
}
