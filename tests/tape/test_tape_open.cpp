// The tape interface, identifyTapeFile and openTapeFile: which reader takes
// which file, and which failures reach the caller.
#include "tape/Tape.hpp"
#include "tape/Tape_EPTE.hpp"
#include "tape/Tape_SoundFile.hpp"
#include "tape/Tape_TZX.hpp"
#include "tape/Tape_Tamrovex.hpp"
#include "tape/TapeImage.hpp"
#include "common/Exception.hpp"
#include "TapeImagesTestUtil.hpp"
#include "test_sound_fixture.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <typeinfo>
#include "tests/support/TestFiles.hpp"

using namespace TapeTest;
using Tamrovex::Tape;

namespace {

  // Writes a 44-byte header and nFrames 16-bit samples of a square wave: ten frames at 0xC000
  // (-16384), then ten at 0x4000 (+16384), and so on. At 44100 Hz a period of 20 frames gives a
  // 2205 Hz tone.
  Bytes wavFile(uint32_t rate, size_t nFrames)
  {
    Bytes b;
    append(b, std::string("RIFF"));
    // The RIFF size leaves out the first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data chunk header make 36. With 2000 frames the field holds 4036.
    le32(b, uint32_t(36 + nFrames * 2));
    append(b, std::string("WAVEfmt "));
    le32(b, 16);
    le16(b, 1);  // PCM
    le16(b, 1);  // mono
    le32(b, rate);
    le32(b, rate * 2);
    le16(b, 2);
    le16(b, 16);
    append(b, std::string("data"));
    le32(b, uint32_t(nFrames * 2));
    for (size_t i = 0; i < nFrames; i++)
      le16(b, (i / 10) % 2 ? 0x4000 : 0xC000);
    return b;
  }

  // Version 1.20 header of 10 bytes, then one pure tone block (0x12): 0x0640 = 1600 clock cycles a
  // pulse, 4 pulses. Other cases append to these 15 bytes or cut them back to the header.
  Bytes tzxFile()
  {
    Bytes b;
    append(b, std::string("ZXTape!\x1a\x01\x14", 10));
    append(b, Bytes{ 0x12, 0x40, 0x06, 0x04, 0x00 });
    return b;
  }

  // One TAP block: a length of 19, then 19 zero bytes. The flag and data XOR to zero, so the last
  // zero byte is also the right checksum. With the two length bytes the file is 21 bytes long.
  Bytes tapFile()
  {
    Bytes b = { 0x13, 0x00, 0x00 };
    b.resize(21, 0x00);
    return b;
  }

  // The 32-byte signature stands at offset 128, after a block of zeros, so a reader has to look
  // past the start of the file to find it.
  Bytes epteFile()
  {
    Bytes b(128, 0);
    append(b, std::string("ENTERPRISE 128K TAPE FILE       "));
    b.resize(600, 0x5A);
    return b;
  }

  // The native header is big-endian: two signature words, bits per sample (2) and sample rate
  // (31250). Samples begin at byte 4096. 0x1B is 00 01 10 11, so 100 bytes hold 400 samples that
  // step through all four 2-bit levels.
  Bytes nativeFile()
  {
    Bytes b;
    be32(b, 0x0275CD72U);
    be32(b, 0x1C445126U);
    be32(b, 2);
    be32(b, 31250);
    b.resize(4096, 0xFF);
    b.resize(4096 + 100, 0x1B);
    return b;
  }

  // Names the concrete reader behind a Tape pointer, so that a mismatch prints as readable text. A
  // null pointer fails the casts too and gives "?".
  const char *kindOf(const Tape *t)
  {
    if (dynamic_cast<const Tamrovex::Tape_TZX *>(t))
      return "TZX";
    if (dynamic_cast<const Tamrovex::Tape_EPTE *>(t))
      return "EPTE";
    if (dynamic_cast<const Tamrovex::Tape_SoundFile *>(t))
      return "sound";
    if (dynamic_cast<const Tamrovex::Tape_Tamrovex *>(t))
      return "native";
    return "?";
  }

}  // namespace

TEST(TapeInterface, SampleSizeAndInitialState)
{
  // 16 is a power of two but still has to be refused: 8 bits is the largest size that the second
  // loop expects to work.
  for (int bits : { -1, 0, 3, 5, 6, 7, 9, 16 }) {
    try {
      Tape t(bits);
      // Reached when the constructor did not throw. The failure is recorded without leaving the
      // loop, so the remaining sizes are still tried.
      ADD_FAILURE() << bits << " bits accepted";
    }
    catch (Tamrovex::Exception& e) {
      EXPECT_STREQ(e.what(), "invalid tape sample size");
    }
  }
  for (int bits : { 1, 2, 4, 8 }) {
    Tape t(bits);
    EXPECT_EQ(t.getSampleRate(), 24000L);
    EXPECT_EQ(t.getLength(), 0.0);
    EXPECT_EQ(t.getPosition(), 0.0);
    EXPECT_TRUE(t.getIsReadOnly());
    EXPECT_FALSE(t.getIsPlaybackOn());
    EXPECT_FALSE(t.getIsRecordOn());
    EXPECT_FALSE(t.getIsMotorOn());
    EXPECT_EQ(t.getOutputSignal(), 0);
    t.record();
    EXPECT_TRUE(t.getIsPlaybackOn());
    EXPECT_FALSE(t.getIsRecordOn()) << "read-only: record() only plays";
    t.stop();
    EXPECT_FALSE(t.getIsPlaybackOn());
  }
}

TEST(TapeInterface, SamplesRunOnlyWithPlaybackAndMotorOn)
{
  TempDir dir;
  std::string name = dir / "ones.bin";
  // With every sample set to 1, an output of 0 below can't come from the file: it shows that no
  // sample was read.
  writeFile(name, Bytes(10, 0xFF));  // 80 raw samples of 1
  Tamrovex::Tape_Tamrovex tape(name.c_str(), 2, 24000L, 1);
  struct Step {
    bool play;
    bool motor;
    bool moves;
  };
  const Step steps[] = {
    { false, false, false },
    { true, false, false },
    { false, true, false },
    { true, true, true },
  };
  uint64_t expectedPos = 0;
  for (const Step& s : steps) {
    // Playback is reset before each step, so the state depends on the table row and not on the
    // step before it.
    tape.stop();
    if (s.play)
      tape.play();
    tape.setIsMotorOn(s.motor);
    tape.runOneSample();
    if (s.moves)
      expectedPos++;
    // The position is in seconds; times the sample rate it is the number of samples passed. It
    // stays at 0 for the first three steps and is 1 after the last.
    EXPECT_EQ(tape.getPosition() * 24000.0, double(expectedPos));
    EXPECT_EQ(tape.getOutputSignal(), s.moves ? 1 : 0);
  }
}

TEST(OpenTapeFile, EachFileGoesToTheReaderThatRecognisesIt)
{
  TempDir dir;
  using Tamrovex::TapeFileFormat;
  std::vector<int16_t> tone = SoundTest::sine441(20000, 10000.0);
  // Encodes the tone with sox, which picks the output format from the extension of name, and
  // returns the encoded bytes. The case loop then writes them under the case's own file name. If
  // sox fails, the exception ends the test instead of letting a bad file through.
  auto soxFile = [&dir, &tone](const char *name) {
    std::string raw = dir / (std::string(name) + ".raw");
    Bytes b;
    for (int16_t x : tone)
      le16(b, uint16_t(x));
    writeFile(raw, b);
    std::string out = dir / name;
    std::string cmd = "sox -t raw -r 44100 -e signed -b 16 -L -c 1 '" + raw
                      + "' '" + out + "'";
    if (std::system(cmd.c_str()) != 0)
      throw std::runtime_error("sox failed: " + cmd);
    return TestFiles::readFileBytes(out);
  };
  Bytes random;
  // A fixed seed and 32-bit wraparound give the same 3000 bytes on every run, so a failure can be
  // repeated. The first step gives 1022226848, whose top byte is 0x3C.
  uint32_t seed = 5U;
  for (int i = 0; i < 3000; i++) {
    seed = seed * 1664525U + 1013904223U;
    random.push_back(uint8_t(seed >> 24));
  }
  Bytes csw;
  // The explicit length of 25 (22 letters and spaces, then 3 bytes) keeps the final zero byte,
  // which a conversion from a plain C string would drop.
  append(csw, std::string("Compressed Square Wave\x1a\x02\x00", 25));
  append(csw, random);
  Bytes tzxV2 = { 'Z', 'X', 'T',  'a', 'p', 'e', '!', 0x1A,
                  2,   0,   0x12, 0,   1,   1,   0 };
  // Adds a block 0x19 with a 32-bit length of 5 and five bytes of content. The file still has to
  // open with this block behind the tone.
  Bytes tzxStopping = tzxFile();
  append(tzxStopping, Bytes{ 0x19, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5 });
  // The signature and version stay intact but no block follows, so the file is identified as TZX
  // and then refused by the reader.
  Bytes headerOnlyTZX = tzxFile();
  headerOnlyTZX.resize(10);
  // 400 bytes still include the signature at 128 to 159, so identification succeeds and the
  // refusal has to come from the reader.
  Bytes shortEPTE = epteFile();
  shortEPTE.resize(400);
  // A WAV header whose format chunk is too short.
  Bytes brokenWav;
  append(brokenWav, std::string("RIFF"));
  le32(brokenWav, 28);
  append(brokenWav, std::string("WAVEfmt "));
  // Four bytes have room for the format tag and the channel count, but not for the sample rate or
  // the sample width.
  le32(brokenWav, 4);
  le16(brokenWav, 1);
  le16(brokenWav, 1);
  append(brokenWav, std::string("data"));
  le32(brokenWav, 0);
  Bytes badNative = nativeFile();
  // Byte 11 is the low byte of the third big-endian word, the bits per sample. Both signature
  // words stay valid, so the signature alone must not be enough to make a file native.
  badNative[11] = 3;  // 3 bits per sample: no valid header
  struct Case {
    const char *fileName;
    Bytes content;
    TapeFileFormat format;
    const char *kind;  // the reader that opens it, or nullptr
    // Expected from both getSampleRate and getFileSampleRate. Rows that are refused hold 0, which
    // is not compared because there is no tape to ask.
    long rate;
    const char *message;  // the reader's message when it refuses
  };
  // The by-name call asks for 24000 Hz and 1 bit. Raw files take that rate, while a recognised
  // image brings its own: the native row gives 31250 from its header, and TZX gives 109375, one
  // sample per 32 cycles of the 3.5 MHz clock.
  const Case cases[] = {
    // Recognised and opened; the name does not matter.
    { "tzx-named.wav", tzxFile(), TapeFileFormat::tzx, "TZX", 109375L, "" },
    { "plain.tap", tapFile(), TapeFileFormat::tap, "TZX", 53030L, "" },
    { "stops.tzx", tzxStopping, TapeFileFormat::tzx, "TZX", 109375L, "" },
    { "enterprise.tap", epteFile(), TapeFileFormat::epte, "EPTE", 24000L, "" },
    { "sound.tzx", wavFile(44100, 2000), TapeFileFormat::soundFile, "sound",
      44100L, "" },
    { "tone.ogg", soxFile("made.ogg"), TapeFileFormat::soundFile, "sound",
      44100L, "" },
    { "tone.mp3", soxFile("made.mp3"), TapeFileFormat::soundFile, "sound",
      44100L, "" },
    { "native.tape", nativeFile(), TapeFileFormat::native, "native", 31250L,
      "" },
    // Recognised but refused: the reader's own message.
    { "v2.tzx", tzxV2, TapeFileFormat::tzx, nullptr, 0L,
      "invalid tape file header: TZX version 2.00 (only 1.xx is read)" },
    { "header-only.tzx", headerOnlyTZX, TapeFileFormat::tzx, nullptr, 0L,
      "invalid tape file header" },
    { "short.ep", shortEPTE, TapeFileFormat::epte, nullptr, 0L,
      "invalid tape file header" },
    { "fast.wav", wavFile(192000, 2000), TapeFileFormat::soundFile, nullptr, 0L,
      "invalid tape file sample rate: 192000 Hz (10000 to 120000 Hz are "
      "read)" },
    { "broken.wav", brokenWav, TapeFileFormat::soundFile, nullptr, 0L,
      "error opening tape file" },
    // Recognised by no reader: raw 1-bit samples at 24000 Hz.
    { "notes.txt", Bytes{ 'h', 'e', 'l', 'l', 'o', '\n' }, TapeFileFormat::raw,
      "native", 24000L, "" },
    { "empty.bin", {}, TapeFileFormat::raw, "native", 24000L, "" },
    { "tape.csw", csw, TapeFileFormat::raw, "native", 24000L, "" },
    { "random.wav", random, TapeFileFormat::raw, "native", 24000L, "" },
    { "random.tzx", random, TapeFileFormat::raw, "native", 24000L, "" },
    { "random.tap", random, TapeFileFormat::raw, "native", 24000L, "" },
    // libsndfile would take these as headerless audio by their names.
    { "random.au", random, TapeFileFormat::raw, "native", 24000L, "" },
    { "random.vox", random, TapeFileFormat::raw, "native", 24000L, "" },
    { "bad-header.tape", badNative, TapeFileFormat::raw, "native", 24000L, "" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    std::string name = dir / c.fileName;
    writeFile(name, c.content);
    EXPECT_EQ(Tamrovex::identifyTapeFile(name.c_str()), c.format);
    // Identified once, the image opens with the same reader as by name, and
    // the tape answers for itself what its callers ask.
    const Tamrovex::TapeImage image = Tamrovex::identifyTapeImage(name);
    EXPECT_EQ(image.format, c.format);
    EXPECT_EQ(image.isSoundFile(), c.format == TapeFileFormat::soundFile);
    for (bool byImage : { false, true }) {
      SCOPED_TRACE(byImage ? "by image" : "by name");
      try {
        // The explicit unique_ptr gives both branches of the conditional the same type. The tape
        // is destroyed at the end of the try block, before the same file is opened the other way.
        std::unique_ptr<Tape> t(
            byImage ? Tamrovex::openTapeFile(image)
                    : std::unique_ptr<Tape>(
                        Tamrovex::openTapeFile(name.c_str(), 2, 24000L, 1)));
        // A file that opens where a refusal is expected ends the whole test here, because ASSERT
        // returns from the test body. The string comparison below therefore has a reader name to
        // work with.
        ASSERT_NE(c.kind, nullptr) << "opened instead of: " << c.message;
        EXPECT_STREQ(kindOf(t.get()), c.kind);
        EXPECT_EQ(t->getSampleRate(), c.rate);
        EXPECT_EQ(t->getFileSampleRate(), c.rate);
        EXPECT_EQ(t->getChannelCount(), 1);
        EXPECT_EQ(t->canReplay(), c.format == TapeFileFormat::soundFile);
        EXPECT_TRUE(t->getIsReadOnly());
        if (c.format == TapeFileFormat::soundFile) {
          EXPECT_EQ(image.channels, 1);
          EXPECT_EQ(image.fileSampleRate, c.rate);
        }
        // Eight 1-bit samples a byte: the 6 bytes of notes.txt make 48 samples, and the empty file
        // opens with length 0.
        if (c.format == TapeFileFormat::raw) {
          EXPECT_DOUBLE_EQ(t->getLength() * 24000.0,
                           double(c.content.size() * 8U));
        }
      }
      catch (Tamrovex::Exception& e) {
        // A refused file that should have opened fails this check, and the output then shows the
        // reader's message.
        EXPECT_EQ(c.kind, nullptr) << "refused: " << e.what();
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
  // Text is read as raw 1-bit samples: "h" (0x68) is 0 1 1 0 1 0 0 0.
  std::unique_ptr<Tape> t(
      Tamrovex::openTapeFile((dir / "notes.txt").c_str(), 2, 24000L, 1));
  std::vector<SignalRun> runs = playRuns(*t, 8);
  // Equal neighbouring bits merge into one run of level and length. The lengths add up to the 8
  // samples asked for, so nothing of the next letter is in them.
  std::vector<SignalRun> want = {
    { 0, 1 }, { 1, 2 }, { 0, 1 }, { 1, 1 }, { 0, 3 }
  };
  EXPECT_EQ(runs, want);
  // Missing files and directories are for the native reader to refuse;
  // the image says why it could not be read, so that nobody tries again.
  EXPECT_EQ(Tamrovex::identifyTapeFile((dir / "missing").c_str()),
            TapeFileFormat::unreadable);
  EXPECT_EQ(Tamrovex::identifyTapeFile((dir / "").c_str()),
            TapeFileFormat::unreadable);
  EXPECT_EQ(Tamrovex::identifyTapeFile(""), TapeFileFormat::unreadable);
  // The expected errno tells the causes apart: no such file, a directory, an empty name, and a
  // path that goes through notes.txt as if it were a directory. The last one relies on the file
  // that the case loop left behind.
  const struct {
    std::string path;
    int openError;
  } unreadable[] = { { dir / "missing", ENOENT },
                     { dir / "", EISDIR },
                     { "", ENOENT },
                     { dir / "notes.txt/x", ENOTDIR } };
  for (const auto& u : unreadable) {
    SCOPED_TRACE(u.path);
    Tamrovex::TapeImage image = Tamrovex::identifyTapeImage(u.path);
    EXPECT_EQ(image.format, TapeFileFormat::unreadable);
    EXPECT_FALSE(image.hasIdentity);
    EXPECT_EQ(image.openError, u.openError);
  }
  EXPECT_EQ(Tamrovex::identifyTapeImage(dir / "notes.txt").openError, 0);
}

TEST(OpenTapeFile, ModesAndFailures)
{
  TempDir dir;
  std::string missing = dir / "missing.tape";
  std::string subDir = dir / "sub";
  ASSERT_EQ(mkdir(subDir.c_str(), 0700), 0);
  struct Error {
    std::string fileName;
    int mode;
    long rate;
    int bits;
    const char *message;
  };
  // Two rows combine mode 0, which may create a file, with a bad sample size or rate. These must
  // be refused before anything is created, which the fileExists check after the loop confirms.
  const Error errors[] = {
    { missing, 2, 24000L, 1, "error opening tape file" },
    { missing, 1, 24000L, 1, "error opening tape file" },
    { "", 2, 24000L, 1, "invalid tape file name" },
    { missing, 0, 24000L, 3, "invalid tape sample size" },
    { missing, 0, 5000L, 1, "invalid tape sample rate" },
    { missing, 7, 24000L, 1, "invalid tape open mode parameter" },
    { dir / "no/such/dir.tape", 3, 24000L, 1, "error opening tape file" },
    // No reader takes a directory (the native one would see a huge length).
    { subDir, 2, 24000L, 1, "error opening tape file" },
  };
  for (const Error& e : errors) {
    try {
      std::unique_ptr<Tape> t(
          Tamrovex::openTapeFile(e.fileName.c_str(), e.mode, e.rate, e.bits));
      ADD_FAILURE() << "no failure for " << e.message;
    }
    catch (Tamrovex::Exception& x) {
      EXPECT_STREQ(x.what(), e.message);
    }
  }
  EXPECT_FALSE(fileExists(missing));
  {
    // Mode 0 creates a missing file as a new native tape with a header.
    std::unique_ptr<Tape> t(
        Tamrovex::openTapeFile(missing.c_str(), 0, 48000L, 1));
    EXPECT_STREQ(kindOf(t.get()), "native");
    EXPECT_FALSE(t->getIsReadOnly());
    EXPECT_EQ(t->getSampleRate(), 48000L);
  }
  // The tape was destroyed at the end of the block above, so the file is closed before it is read
  // back.
  Bytes created = TestFiles::readFileBytes(missing);
  ASSERT_EQ(created.size(), 4096U);
  // The same header layout as in nativeFile: two signature words, 1 bit per sample, then
  // 0x0000BB80 = 48000 Hz. The size of 4096 means that no samples follow it.
  EXPECT_EQ(Bytes(created.begin(), created.begin() + 16),
            (Bytes{ 0x02, 0x75, 0xCD, 0x72, 0x1C, 0x44, 0x51, 0x26, 0, 0, 0, 1,
                    0, 0, 0xBB, 0x80 }));
  // Mode 1 opens an existing image writable; mode 3 replaces even a TZX
  // file with a new native tape.
  std::string tzx = dir / "old.tzx";
  writeFile(tzx, tzxFile());
  {
    std::unique_ptr<Tape> t(
        Tamrovex::openTapeFile(missing.c_str(), 1, 24000L, 1));
    EXPECT_FALSE(t->getIsReadOnly());
    std::unique_ptr<Tape> n(Tamrovex::openTapeFile(tzx.c_str(), 3, 24000L, 1));
    EXPECT_STREQ(kindOf(n.get()), "native");
  }
  // The old TZX file had 15 bytes. A size of 4096 shows that it was replaced by a bare native
  // header and not appended to.
  EXPECT_EQ(TestFiles::readFileBytes(tzx).size(), 4096U);
}

TEST(OpenTapeFile, AnImageIsOpenedOnlyAsItWasIdentified)
{
  TempDir dir;
  std::string name = dir / "tone.wav";
  writeFile(name, wavFile(44100, 2000));
  Tamrovex::TapeImage image = Tamrovex::identifyTapeImage(name);
  // Without an identity there would be nothing to compare the file with later, so the rest of the
  // test would prove nothing.
  ASSERT_TRUE(image.hasIdentity);
  image.sound.channel = 0;
  image.sound.isFilterEnabled = true;
  image.sound.minFreq = 600.0f;
  image.sound.maxFreq = 3000.0f;
  {
    // The filter of the sound options reaches the reader: a filtered file
    // lags the image by the filter's delay.
    std::unique_ptr<Tape> t(Tamrovex::openTapeFile(image));
    EXPECT_GT(t->getSignalDelaySamples(), 0U);
  }
  // Replaced by another file of the same name (a new recording), or written
  // to: every later reading refuses it instead of reading another signal.
  writeFile(name, wavFile(48000, 3000));
  try {
    std::unique_ptr<Tape> t(Tamrovex::openTapeFile(image));
    ADD_FAILURE() << "a changed file was opened";
  }
  catch (Tamrovex::Exception& e) {
    EXPECT_STREQ(e.what(), "tape image changed since it was identified");
  }
  // Identified again, it opens as the new file.
  image = Tamrovex::identifyTapeImage(name, image.sound);
  std::unique_ptr<Tape> t(Tamrovex::openTapeFile(image));
  EXPECT_EQ(t->getFileSampleRate(), 48000L);
}
