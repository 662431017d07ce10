// EPTE/TAPir tape files: recognition and the synthesised signal.
#include "tape/Tape_EPTE.hpp"
#include "common/Exception.hpp"
#include "TapeImagesTestUtil.hpp"

#include <gtest/gtest.h>

using Tamrovex::Tape_EPTE;
using namespace TapeTest;

namespace {

  // The text is 32 characters long, so it fills bytes 128 to 159 of an image. The array also holds
  // a closing zero, which epteFile drops by going through std::string.
  const char signature[] = "ENTERPRISE 128K TAPE FILE       ";

  // Builds a tape image: the block table as little-endian 32-bit words from byte 0, the signature
  // at 128 and the data from 512, with zeros in the gaps.
  Bytes epteFile(const std::vector<uint32_t>& table, const Bytes& data)
  {
    Bytes b;
    for (uint32_t t : table)
      le32(b, t);
    // This pads a short table but would also cut a long one: 32 entries fit before the signature.
    b.resize(128, 0);
    append(b, std::string(signature));
    b.resize(512, 0);
    append(b, data);
    return b;
  }

  // The runs of a 5-second lead-in tone: 12000 periods of 5 high, 5 low.
  void addLeader(std::vector<uint64_t>& v)
  {
    // 24000 runs of 5 samples are 120000 samples, or 5 seconds at 24000 Hz.
    addRepeated(v, 5, 24000);
  }

  // One block: leader, sync, then each byte lowest bit first.
  void addBlock(std::vector<uint64_t>& v, const Bytes& data)
  {
    addLeader(v);
    addRepeated(v, 8, 2);
    for (uint8_t b : data) {
      // A 1 bit is a period of 4 + 4 samples, a 0 bit one of 6 + 6. So 0x01 adds two runs of 4,
      // then fourteen of 6.
      for (int i = 0; i < 8; i++)
        addRepeated(v, ((b >> i) & 1) ? 4 : 6, 2);
    }
  }

}  // namespace

TEST(EPTETape, RecognisesOnlyFilesWithTheSignature)
{
  TempDir dir;
  Bytes shortFile = epteFile({}, {});
  // One byte short of the 512-byte header with the signature intact, so the size alone is the
  // reason for refusal.
  shortFile.resize(511);
  Bytes badSignature = epteFile({ 0 }, Bytes(10, 0));
  badSignature[128 + 31] = '!';
  struct Case {
    const char *what;
    Bytes content;
  };
  const Case cases[] = {
    { "511 bytes", shortFile },
    { "last signature byte differs", badSignature },
    { "empty file", {} },
  };
  for (const Case& c : cases) {
    std::string name = dir / "bad.tap";
    writeFile(name, c.content);
    try {
      Tape_EPTE tape(name.c_str(), 1);
      ADD_FAILURE() << c.what << " accepted";
    }
    catch (Tamrovex::Exception& e) {
      EXPECT_STREQ(e.what(), "invalid tape file header") << c.what;
    }
  }
  struct Error {
    const char *fileName;
    int bits;
    const char *message;
  };
  // The table below keeps bare pointers, so this string must outlive it. Its last row is wrong in
  // two ways, and the expected message shows that the sample size is checked before the file is
  // opened.
  std::string missing = dir / "missing.tap";
  const Error errors[] = {
    { "", 1, "invalid tape file name" },
    { nullptr, 1, "invalid tape file name" },
    { missing.c_str(), 1, "error opening tape file" },
    { missing.c_str(), 5, "invalid tape sample size" },
  };
  for (const Error& e : errors) {
    try {
      Tape_EPTE tape(e.fileName, e.bits);
      ADD_FAILURE() << "no failure for " << e.message;
    }
    catch (Tamrovex::Exception& x) {
      EXPECT_STREQ(x.what(), e.message);
    }
  }
}

TEST(EPTETape, FileWithoutDataPlaysOneLeaderAndEnds)
{
  TempDir dir;
  std::string name = dir / "empty.tap";
  writeFile(name, epteFile({}, {}));
  Tape_EPTE tape(name.c_str(), 1);
  EXPECT_TRUE(tape.getIsReadOnly());
  EXPECT_EQ(tape.getSampleRate(), 24000L);
  EXPECT_EQ(tape.getLength(), 0.0);
  // The limit is far above the 120000 samples of the leader, so playRuns returns because the
  // position stops moving.
  std::vector<SignalRun> runs = playRuns(tape, 1000000);
  std::vector<uint64_t> expected;
  addLeader(expected);
  // The last low half reaches the end of the tape, where the output is 0.
  EXPECT_EQ(runLengths(runs), expected);
  EXPECT_EQ(runs.front().level, 1);
  // After the end the output stays 0 and the position does not move.
  double end = tape.getPosition();
  for (int i = 0; i < 10; i++) {
    tape.runOneSample();
    EXPECT_EQ(tape.getOutputSignal(), 0);
  }
  EXPECT_EQ(tape.getPosition(), end);
  EXPECT_EQ(tape.getPosition(), tape.getLength());
}

TEST(EPTETape, OneBlockFilePlaysLeaderSyncBitsAndFinalLeader)
{
  TempDir dir;
  std::string name = dir / "one.tap";
  Bytes data;
  for (int i = 0; i < 100; i++)
    data.push_back(uint8_t(i * 37 + 1));
  writeFile(name, epteFile({ 0 }, data));
  Tape_EPTE tape(name.c_str(), 1);
  // The length before playing is an estimate from the data bytes: 8 bits at the mean of 8 and 12
  // samples make 80 samples a byte. The leaders are not counted.
  EXPECT_EQ(tape.getLength(), 100.0 * 80.0 / 24000.0);
  std::vector<SignalRun> runs = playRuns(tape, 10000000);
  std::vector<uint64_t> expected;
  addBlock(expected, data);
  addLeader(expected);
  EXPECT_EQ(runLengths(runs), expected);
  EXPECT_EQ(runs.front().level, 1);
  // At the end the position jumps to the (last estimated) length.
  EXPECT_EQ(tape.getPosition(), tape.getLength());
}

TEST(EPTETape, ByteOneIsAShortPeriodThenSevenLongOnes)
{
  TempDir dir;
  std::string name = dir / "byte1.tap";
  writeFile(name, epteFile({ 0 }, { 0x01 }));
  Tape_EPTE tape(name.c_str(), 8);
  std::vector<SignalRun> runs = playRuns(tape, 1000000);
  // Without this many runs the loop below would index past the end of the vector.
  ASSERT_GT(runs.size(), 24000U + 2U + 16U);
  std::vector<uint64_t> bits;
  for (size_t i = 24002; i < 24018; i++)
    bits.push_back(runs[i].length);
  EXPECT_EQ(bits, (std::vector<uint64_t>{ 4, 4, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                          6, 6, 6 }));
  // An 8-bit signal is 128 when high.
  EXPECT_EQ(runs[0].level, 128);
  EXPECT_EQ(runs[1].level, 0);
}

TEST(EPTETape, BlockTableSplitsTheDataIntoBlocks)
{
  TempDir dir;
  std::string name = dir / "two.tap";
  Bytes data = { 0xFF, 0x00, 0x0F, 0xF0, 0x55 };
  // Table entries are start offsets into the data: the first block holds bytes 0 and 1, the second
  // runs from byte 2 to the end.
  writeFile(name, epteFile({ 0, 2 }, data));
  Tape_EPTE tape(name.c_str(), 1);
  std::vector<SignalRun> runs = playRuns(tape, 10000000);
  std::vector<uint64_t> expected;
  addBlock(expected, Bytes(data.begin(), data.begin() + 2));
  addBlock(expected, Bytes(data.begin() + 2, data.end()));
  addLeader(expected);
  EXPECT_EQ(runLengths(runs), expected);
}

TEST(EPTETape, TableBeyondTheFileStillEnds)
{
  // The table promises 4 billion bytes; only 10 are there. The tape ends
  // after what the file holds instead of playing the missing bytes.
  TempDir dir;
  std::string name = dir / "huge.tap";
  writeFile(name, epteFile({ 0, 0xFFFFFFF0U, 0xFFFFFFFFU }, Bytes(10, 0xAA)));
  Tape_EPTE tape(name.c_str(), 1);
  std::vector<SignalRun> runs = playRuns(tape, 100000000);
  std::vector<uint64_t> expected;
  addBlock(expected, Bytes(10, 0xAA));
  addLeader(expected);
  EXPECT_EQ(runLengths(runs), expected);
}

TEST(EPTETape, OnlyRewindingSeeks)
{
  TempDir dir;
  std::string name = dir / "seek.tap";
  writeFile(name, epteFile({ 0 }, { 0x12, 0x34 }));
  Tape_EPTE tape(name.c_str(), 1);
  // The block takes 120188 samples, so 150000 stop inside the final leader and the seeks below are
  // tried away from both ends.
  std::vector<SignalRun> first = playRuns(tape, 150000);
  double pos = tape.getPosition();
  ASSERT_GT(pos, 0.0);
  tape.seek(3.0);
  EXPECT_EQ(tape.getPosition(), pos);
  tape.seekToCuePoint(true, 1.0);
  EXPECT_EQ(tape.getPosition(), pos);
  tape.addCuePoint();
  tape.seek(0.0);
  EXPECT_EQ(tape.getPosition(), 0.0);
  // Equal runs show that rewinding restarts the signal itself, not just the reported position.
  EXPECT_EQ(playRuns(tape, 150000), first);
  // Going back to a cue point also rewinds to the start, not by the one second given.
  tape.seekToCuePoint(false, 1.0);
  EXPECT_EQ(tape.getPosition(), 0.0);
  EXPECT_EQ(playRuns(tape, 150000), first);
}
