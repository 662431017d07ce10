// The tape interface and openTapeFile: which reader takes which file, and
// which failures reach the caller.
#include "tape/Tape.hpp"
#include "tape/Tape_EPTE.hpp"
#include "tape/Tape_SoundFile.hpp"
#include "tape/Tape_TZX.hpp"
#include "tape/Tape_Tamrovex.hpp"
#include "common/Exception.hpp"
#include "TapeImagesTestUtil.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

using namespace TapeTest;
using Tamrovex::Tape;

namespace {

  Bytes wavFile(uint32_t rate, size_t nFrames)
  {
    Bytes b;
    append(b, std::string("RIFF"));
    le32(b, uint32_t(36 + nFrames * 2));
    append(b, std::string("WAVEfmt "));
    le32(b, 16);
    le16(b, 1);                 // PCM
    le16(b, 1);                 // mono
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

  Bytes tzxFile()
  {
    Bytes b;
    append(b, std::string("ZXTape!\x1a\x01\x14", 10));
    append(b, Bytes { 0x12, 0x40, 0x06, 0x04, 0x00 });
    return b;
  }

  Bytes tapFile()
  {
    Bytes b = { 0x13, 0x00, 0x00 };
    b.resize(21, 0x00);
    return b;
  }

  Bytes epteFile()
  {
    Bytes b(128, 0);
    append(b, std::string("ENTERPRISE 128K TAPE FILE       "));
    b.resize(600, 0x5A);
    return b;
  }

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

}       // namespace

TEST(TapeInterface, SampleSizeAndInitialState)
{
  for (int bits : { -1, 0, 3, 5, 6, 7, 9, 16 }) {
    try {
      Tape t(bits);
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
  std::string name = dir.path("ones.bin");
  writeFile(name, Bytes(10, 0xFF));         // 80 raw samples of 1
  Tamrovex::Tape_Tamrovex tape(name.c_str(), 2, 24000L, 1);
  struct Step { bool play; bool motor; bool moves; };
  const Step steps[] = {
    { false, false, false }, { true, false, false },
    { false, true, false }, { true, true, true },
  };
  uint64_t expectedPos = 0;
  for (const Step& s : steps) {
    tape.stop();
    if (s.play)
      tape.play();
    tape.setIsMotorOn(s.motor);
    tape.runOneSample();
    if (s.moves)
      expectedPos++;
    EXPECT_EQ(tape.getPosition() * 24000.0, double(expectedPos));
    EXPECT_EQ(tape.getOutputSignal(), s.moves ? 1 : 0);
  }
}

TEST(OpenTapeFile, ChoosesTheReaderByContent)
{
  TempDir dir;
  struct Case {
    const char *fileName;
    Bytes content;
    const char *kind;
    long rate;
  };
  const Case cases[] = {
    { "tzx-named.wav", tzxFile(), "TZX", 109375L },
    { "plain.tap", tapFile(), "TZX", 53030L },
    { "enterprise.tap", epteFile(), "EPTE", 24000L },
    { "sound.tzx", wavFile(44100, 2000), "sound", 44100L },
    { "native.tape", nativeFile(), "native", 31250L },
    { "notes.txt", Bytes { 'h', 'e', 'l', 'l', 'o', '\n' }, "native", 24000L },
    // A TZX of version 2 is refused by the TZX reader and ends up as raw
    // samples: only the native reader's failures are reported.
    { "v2.tzx", Bytes { 'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 2, 0,
                        0x12, 0, 1, 1, 0 }, "native", 24000L },
    { "empty.bin", {}, "native", 24000L },
  };
  for (const Case& c : cases) {
    std::string name = dir.path(c.fileName);
    writeFile(name, c.content);
    std::unique_ptr<Tape> t(Tamrovex::openTapeFile(name.c_str(), 2, 24000L, 1));
    ASSERT_TRUE(t) << c.fileName;
    EXPECT_STREQ(kindOf(t.get()), c.kind) << c.fileName;
    EXPECT_EQ(t->getSampleRate(), c.rate) << c.fileName;
    EXPECT_TRUE(t->getIsReadOnly()) << c.fileName;
  }
  // Text is read as raw 1-bit samples: "h" (0x68) is 0 1 1 0 1 0 0 0.
  std::unique_ptr<Tape> t(Tamrovex::openTapeFile(dir.path("notes.txt").c_str(),
                                                  2, 24000L, 1));
  EXPECT_EQ(t->getLength() * 24000.0, 48.0);
  std::vector<SignalRun> runs = playRuns(*t, 8);
  std::vector<SignalRun> want = { { 0, 1 }, { 1, 2 }, { 0, 1 }, { 1, 1 },
                                  { 0, 3 } };
  EXPECT_EQ(runs, want);
}

TEST(OpenTapeFile, ModesAndFailures)
{
  TempDir dir;
  std::string missing = dir.path("missing.tape");
  std::string subDir = dir.path("sub");
  ASSERT_EQ(mkdir(subDir.c_str(), 0700), 0);
  struct Error {
    std::string fileName;
    int mode;
    long rate;
    int bits;
    const char *message;
  };
  const Error errors[] = {
    { missing, 2, 24000L, 1, "error opening tape file" },
    { missing, 1, 24000L, 1, "error opening tape file" },
    { "", 2, 24000L, 1, "invalid tape file name" },
    { missing, 0, 24000L, 3, "invalid tape sample size" },
    { missing, 0, 5000L, 1, "invalid tape sample rate" },
    { missing, 7, 24000L, 1, "invalid tape open mode parameter" },
    { dir.path("no/such/dir.tape"), 3, 24000L, 1, "error opening tape file" },
    // No reader takes a directory (the native one would see a huge length).
    { subDir, 2, 24000L, 1, "error opening tape file" },
  };
  for (const Error& e : errors) {
    try {
      std::unique_ptr<Tape> t(Tamrovex::openTapeFile(e.fileName.c_str(),
                                                      e.mode, e.rate, e.bits));
      ADD_FAILURE() << "no failure for " << e.message;
    }
    catch (Tamrovex::Exception& x) {
      EXPECT_STREQ(x.what(), e.message);
    }
  }
  EXPECT_FALSE(fileExists(missing));
  {
    // Mode 0 creates a missing file as a new native tape with a header.
    std::unique_ptr<Tape> t(Tamrovex::openTapeFile(missing.c_str(), 0,
                                                    48000L, 1));
    EXPECT_STREQ(kindOf(t.get()), "native");
    EXPECT_FALSE(t->getIsReadOnly());
    EXPECT_EQ(t->getSampleRate(), 48000L);
  }
  Bytes created = readFile(missing);
  ASSERT_EQ(created.size(), 4096U);
  EXPECT_EQ(Bytes(created.begin(), created.begin() + 16),
            (Bytes { 0x02, 0x75, 0xCD, 0x72, 0x1C, 0x44, 0x51, 0x26,
                     0, 0, 0, 1, 0, 0, 0xBB, 0x80 }));
  // Mode 1 opens an existing image writable; mode 3 replaces even a TZX
  // file with a new native tape.
  std::string tzx = dir.path("old.tzx");
  writeFile(tzx, tzxFile());
  {
    std::unique_ptr<Tape> t(Tamrovex::openTapeFile(missing.c_str(), 1,
                                                    24000L, 1));
    EXPECT_FALSE(t->getIsReadOnly());
    std::unique_ptr<Tape> n(Tamrovex::openTapeFile(tzx.c_str(), 3, 24000L, 1));
    EXPECT_STREQ(kindOf(n.get()), "native");
  }
  EXPECT_EQ(readFile(tzx).size(), 4096U);
}
