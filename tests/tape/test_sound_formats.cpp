// Sound files of every accepted sample format read as tapes; channel choice,
// level reduction and the files that are refused.

#include "test_sound_fixture.hpp"

#include "common/Exception.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include "tests/support/TestFiles.hpp"

using Tamrovex::Tape_SoundFile;
using namespace SoundTest;

namespace {

  // Expected 8-bit level of a 16-bit sample.
  int level8(int s)
  {
    return (s + 32768) >> 8;
  }

  std::string messageOf(const std::string& fileName, int mode = 2,
                        int bitsPerSample = 1)
  {
    try {
      Tape_SoundFile tape(fileName.c_str(), mode, bitsPerSample);
    }
    catch (Tamrovex::Exception& e) {
      return e.what();
    }
    return "";
  }

}  // namespace

TEST(SoundFormats, EveryAcceptedSubtypeReadsTheSignal)
{
  struct Case {
    const char *name;
    const char *soxOptions;
    uint32_t bitsInFile;
    int maxError;   // in 8-bit levels; the signal spans 0 .. 250
    bool isPadded;  // the codec rounds the length up to its block
  };
  const Case cases[] = { { "u8.wav", "-b 8", 8, 1, false },
                         { "s8.aiff", "-b 8 -t aiff", 8, 1, false },
                         { "s16.wav", "-b 16", 16, 0, false },
                         { "s24.wav", "-b 24", 24, 0, false },
                         { "s32.wav", "-b 32 -e signed", 32, 0, false },
                         { "f32.wav", "-b 32 -e float", 32, 0, false },
                         { "f64.wav", "-b 64 -e float", 64, 0, false },
                         { "ulaw.wav", "-e u-law", 8, 4, false },
                         { "alaw.wav", "-e a-law", 8, 4, false },
                         { "ima.wav", "-e ima-adpcm", 4, 6, true },
                         { "ms.wav", "-e ms-adpcm", 4, 6, true },
                         { "s16.flac", "-b 16", 16, 0, false } };
  TempDir dir;
  // Three blocks of 1024 frames and a part block.
  const size_t nFrames = 3500;
  std::vector<int16_t> signal = sine441(nFrames, 32000.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = makeSound(dir, c.name, signal, 1, 44100, c.soxOptions);
    ProbeTape tape(path.c_str(), 2, 8);
    EXPECT_EQ(tape.getSampleRate(), 44100L);
    EXPECT_EQ(tape.bitsInFile(), c.bitsInFile);
    EXPECT_TRUE(tape.getIsReadOnly());
    if (c.isPadded)
      EXPECT_GE(tape.lengthSamples(), nFrames);
    else
      EXPECT_EQ(tape.lengthSamples(), nFrames);
    std::vector<int> levels = playSamples(tape, nFrames);
    int worst = 0;
    for (size_t i = 0; i < nFrames; i++)
      worst = std::max(worst, std::abs(levels[i] - level8(signal[i])));
    EXPECT_LE(worst, c.maxError);
  }
}

TEST(SoundFormats, LevelsAreReducedToTheSampleSize)
{
  struct Case {
    int16_t sample;
    int levels[4];  // for sample sizes 1, 2, 4, 8
  };
  const Case cases[] = {
    { -32768, { 0, 0, 0, 0 } },   { -1, { 0, 1, 7, 127 } },
    { 0, { 1, 2, 8, 128 } },      { 16383, { 1, 2, 11, 191 } },
    { 16384, { 1, 3, 12, 192 } }, { 32767, { 1, 3, 15, 255 } }
  };
  TempDir dir;
  std::vector<int16_t> samples;
  for (const Case& c : cases)
    samples.push_back(c.sample);
  std::string path = makeSound(dir, "levels.wav", samples, 1, 22050, "-b 16");
  const int sizes[4] = { 1, 2, 4, 8 };
  for (int k = 0; k < 4; k++) {
    Tape_SoundFile tape(path.c_str(), 2, sizes[k]);
    std::vector<int> levels = playSamples(tape, samples.size());
    for (size_t i = 0; i < samples.size(); i++)
      EXPECT_EQ(levels[i], cases[i].levels[k])
          << "sample " << cases[i].sample << " size " << sizes[k];
  }
}

TEST(SoundFormats, ChannelIsChosenAndLimited)
{
  TempDir dir;
  const size_t nFrames = 2100;
  std::vector<int16_t> left = sine441(nFrames, 20000.0);
  std::vector<int16_t> stereo;
  for (size_t i = 0; i < nFrames; i++) {
    stereo.push_back(int16_t(-left[i] / 2));  // channel 0
    stereo.push_back(left[i]);                // channel 1: the signal
  }
  std::string path = makeSound(dir, "stereo.wav", stereo, 2, 44100, "-b 16");
  struct Case {
    int requested;
    int used;
  };
  const Case cases[] = { { 1, 1 }, { 2, 1 }, { 5, 1 }, { 0, 0 }, { -3, 0 } };
  for (const Case& c : cases) {
    Tape_SoundFile tape(path.c_str(), 2, 8);
    tape.setParameters(c.requested, false, 600.0f, 3000.0f);
    std::vector<int> levels = playSamples(tape, nFrames);
    for (size_t i = 0; i < nFrames; i++) {
      ASSERT_EQ(levels[i], level8(stereo[i * 2 + size_t(c.used)]))
          << "channel " << c.requested << " frame " << i;
    }
  }
}

TEST(SoundFormats, FilterCleansTheChosenChannel)
{
  // Channel 1 holds a 1500 Hz tone under 60 Hz hum; channel 0 holds loud
  // noise-like content that must not leak in. The filtered output is the
  // tone alone, doubled (the filter's pass-band gain) and 3072 samples late.
  TempDir dir;
  const size_t nFrames = 12000;
  std::vector<int16_t> stereo;
  std::vector<double> tone(nFrames);
  uint32_t seed = 1;
  for (size_t i = 0; i < nFrames; i++) {
    double t = double(i) / 44100.0;
    tone[i] = 6000.0 * std::sin(2.0 * M_PI * 1500.0 * t);
    seed = seed * 1664525U + 1013904223U;
    stereo.push_back(int16_t(int32_t(seed >> 17) - 16384));
    stereo.push_back(int16_t(
        std::lrint(tone[i] + 8000.0 * std::sin(2.0 * M_PI * 60.0 * t))));
  }
  std::string path = makeSound(dir, "hum.wav", stereo, 2, 44100, "-b 16");
  Tape_SoundFile tape(path.c_str(), 2, 8);
  tape.setParameters(1, true, 600.0f, 3000.0f);
  std::vector<int> levels = playSamples(tape, nFrames);
  int worst = 0;
  for (size_t i = 3072 + 4096; i < nFrames; i++) {
    int expected = int(std::floor((2.0 * tone[i - 3072] + 32768.0) / 256.0));
    worst = std::max(worst, std::abs(levels[i] - expected));
  }
  // The tone spans 94 levels; hum or the other channel would add dozens.
  EXPECT_LE(worst, 1);
}

TEST(SoundFormats, UnsuitableFilesAreRefusedWithTheirMessages)
{
  TempDir dir;
  std::vector<int16_t> mono = sine441(2000, 10000.0);
  std::vector<int16_t> many;
  for (size_t i = 0; i < 200 * 17; i++)
    many.push_back(int16_t(i));
  struct Case {
    std::string path;
    const char *message;
  };
  std::string text = dir / "notes.txt";
  writeBytes(text, std::vector<unsigned char>(500, 'a'));
  const Case cases[] = {
    { makeSound(dir, "r8000.wav", mono, 1, 8000, "-b 16"),
      "invalid tape file sample rate: 8000 Hz (10000 to 120000 Hz are read)" },
    { makeSound(dir, "r9999.wav", mono, 1, 9999, "-b 16"),
      "invalid tape file sample rate: 9999 Hz (10000 to 120000 Hz are read)" },
    { makeSound(dir, "r120001.wav", mono, 1, 120001, "-b 16"),
      "invalid tape file sample rate: 120001 Hz (10000 to 120000 Hz are "
      "read)" },
    { makeSound(dir, "c17.wav", many, 17, 44100, "-b 16"),
      "invalid number of channels in tape file" },
    // A seekable subtype outside those taken.
    { makeSoundWithLibsndfile(dir, "dwvw.aiff", mono, 1, 44100,
                              SF_FORMAT_AIFF | SF_FORMAT_DWVW_16),
      "invalid tape file format" },
    // libsndfile cannot seek in GSM 6.10 data.
    { makeSound(dir, "gsm.wav", mono, 1, 44100, "-e gsm-full-rate"),
      "invalid tape file" },
    { text, "error opening tape file" },
    { dir / "missing.wav", "error opening tape file" }
  };
  for (const Case& c : cases) {
    for (int mode = 0; mode <= 2; mode++)
      EXPECT_EQ(messageOf(c.path, mode), c.message)
          << c.path << " mode " << mode;
  }
  // The limits themselves are accepted.
  for (long rate : { 10000L, 120000L }) {
    std::string path = makeSound(dir, "ok" + std::to_string(rate) + ".wav",
                                 mono, 1, rate, "-b 16");
    Tape_SoundFile tape(path.c_str(), 2, 1);
    EXPECT_EQ(tape.getSampleRate(), rate);
  }
}

TEST(SoundFormats, ParametersAreCheckedBeforeTheFile)
{
  TempDir dir;
  std::string path =
      makeSound(dir, "a.wav", sine441(100, 1000.0), 1, 44100, "-b 16");
  EXPECT_EQ(messageOf(path, 2, 3), "invalid tape sample size");
  EXPECT_EQ(messageOf(path, 3, 1), "invalid tape open mode parameter");
  EXPECT_EQ(messageOf(path, -1, 1), "invalid tape open mode parameter");
  EXPECT_EQ(messageOf("", 2, 1), "invalid tape file name");
  try {
    Tape_SoundFile tape(nullptr, 2, 1);
    ADD_FAILURE() << "a null file name was accepted";
  }
  catch (Tamrovex::Exception& e) {
    EXPECT_STREQ(e.what(), "invalid tape file name");
  }
}

TEST(SoundFormats, WritableOnlyWhereTheFileCanBeUpdatedSafely)
{
  TempDir dir;
  // An odd number of 8-bit samples needs a pad byte in AIFF.
  std::vector<int16_t> mono = sine441(3001, 10000.0);
  // Only WAV files are written. libsndfile cannot update FLAC files in place;
  // for floating point WAV, 8-bit AIFF and AU files made by sox, its
  // rewritten header would not match the data, so those must stay read-only
  // and untouched.
  struct Case {
    const char *name;
    const char *options;
    bool isWritable;
  };
  const Case cases[] = { { "s16.wav", "-b 16", true },
                         { "u8.wav", "-b 8", true },
                         { "ulaw.wav", "-e u-law", true },
                         { "s16.aiff", "-b 16", false },
                         { "f32.caf", "-b 32 -e float", false },
                         { "a.flac", "-b 16", false },
                         { "f32.wav", "-b 32 -e float", false },
                         { "s8.aiff", "-b 8", false },
                         { "s16.au", "-b 16", false } };
  for (const Case& c : cases) {
    std::string path = makeSound(dir, c.name, mono, 1, 44100, c.options);
    std::vector<unsigned char> before = TestFiles::readFileBytes(path);
    for (int mode = 0; mode <= 2; mode++) {
      {
        Tape_SoundFile tape(path.c_str(), mode, 1);
        EXPECT_EQ(tape.getIsReadOnly(), !(c.isWritable && mode < 2))
            << c.name << " mode " << mode;
        playSamples(tape, 3001);
        tape.seek(0.0);
      }
      EXPECT_TRUE(TestFiles::readFileBytes(path) == before)
          << c.name << " mode " << mode;
    }
  }
}

TEST(SoundFormats, AIFFWithAHugeDataOffsetIsOnlyRead)
{
  // libsndfile reads such a file, as empty; opening it for writing makes
  // libsndfile overrun its own header buffer (seen under the address
  // sanitizer), so it must never be opened so.
  TempDir dir;
  std::string path =
      makeSound(dir, "offset.aiff", sine441(500, 10000.0), 1, 22050, "-b 8");
  std::vector<unsigned char> bytes = TestFiles::readFileBytes(path);
  size_t ssnd = 12;
  while (ssnd + 16 <= bytes.size()
         && std::memcmp(&bytes[ssnd], "SSND", 4) != 0) {
    ssnd++;
  }
  ASSERT_LE(ssnd + 16, bytes.size());
  // The offset field of the sound data chunk: 0x00320000.
  bytes[ssnd + 8] = 0x00;
  bytes[ssnd + 9] = 0x32;
  bytes[ssnd + 10] = 0x00;
  bytes[ssnd + 11] = 0x00;
  writeBytes(path, bytes);
  for (int mode = 0; mode <= 2; mode++) {
    ProbeTape tape(path.c_str(), mode, 1);
    EXPECT_TRUE(tape.getIsReadOnly()) << mode;
    playSamples(tape, 10);
    EXPECT_EQ(tape.positionSamples(), tape.lengthSamples()) << mode;
  }
  EXPECT_TRUE(TestFiles::readFileBytes(path) == bytes);
}

TEST(SoundFormats, DamagedFilesFailWithAMessageOrPlayToTheirEnd)
{
  TempDir dir;
  const size_t nFrames = 3000;
  std::vector<int16_t> stereo;
  for (int16_t s : sine441(nFrames, 20000.0)) {
    stereo.push_back(s);
    stereo.push_back(int16_t(-s));
  }
  const std::set<std::string> messages = {
    "error opening tape file",
    "invalid tape file length",
    "invalid tape file sample rate",
    "invalid number of channels in tape file",
    "invalid tape file",
    "invalid tape file format"
  };
  std::vector<std::vector<unsigned char>> damaged;
  for (const char *options : { "-b 16", "-b 16 -t flac", "-e ima-adpcm",
                               "-e ms-adpcm", "-b 32 -e float" }) {
    std::vector<unsigned char> good = TestFiles::readFileBytes(
        makeSound(dir, "good", stereo, 2, 44100,
                  std::string(options) + " -t "
                      + (std::strstr(options, "flac") ? "flac" : "wav")));
    // Cut at every interesting place of the header and inside the data.
    for (size_t size :
         { size_t(0), size_t(4), size_t(12), size_t(20), size_t(36), size_t(44),
           size_t(45), size_t(100), good.size() / 2, good.size() - 1 }) {
      if (size <= good.size())
        damaged.emplace_back(good.begin(), good.begin() + long(size));
    }
    // Overwrite header fields (format tag, channels, rate, block size, bits,
    // chunk sizes) and the start of the data with all-ones bytes and zeros.
    for (size_t offset :
         { size_t(4), size_t(16), size_t(20), size_t(22), size_t(24),
           size_t(32), size_t(34), size_t(40), size_t(60), size_t(200) }) {
      for (unsigned char value :
           std::initializer_list<unsigned char>{ 0x00, 0xFF }) {
        std::vector<unsigned char> bad(good);
        for (size_t i = offset; i < offset + 4 && i < bad.size(); i++)
          bad[i] = value;
        damaged.push_back(bad);
      }
    }
  }
  std::string path = dir / "damaged.wav";
  size_t opened = 0;
  for (size_t k = 0; k < damaged.size(); k++) {
    writeBytes(path, damaged[k]);
    try {
      ProbeTape tape(path.c_str(), 1, 8);
      opened++;
      tape.setParameters(1, (k & 1) != 0, 600.0f, 3000.0f);
      uint64_t length = tape.lengthSamples();
      EXPECT_LT(length, uint64_t(1) << 30);
      playSamples(tape, size_t(std::min<uint64_t>(length, 20000)) + 10);
      EXPECT_EQ(tape.positionSamples(), std::min<uint64_t>(length, 20010)) << k;
      tape.seek(0.0);
      EXPECT_EQ(tape.positionSamples(), 0U) << k;
    }
    catch (Tamrovex::Exception& e) {
      // the fixed text, without the fact that a refused rate adds
      EXPECT_EQ(messages.count(e.Exception::what()), 1U)
          << k << ": " << e.what();
    }
  }
  // Some cuts leave a readable file; they must have been read, not refused.
  EXPECT_GT(opened, 0U);
}
