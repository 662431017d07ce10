// Native tape image: header, packing, blocks, headerless files, cue points.
#include "tape/Tape_Tamrovex.hpp"
#include "common/Exception.hpp"
#include "TapeImagesTestUtil.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include "tests/support/TestFiles.hpp"

using Tamrovex::Tape_Tamrovex;
using namespace TapeTest;

namespace {

  // The header of a new tape, as it must appear on disk.
  Bytes newHeader(uint32_t bits, uint32_t rate,
                  const std::vector<uint32_t>& cues = {})
  {
    // The header is 1024 big-endian words, 4096 bytes in all: two magic words, bits per sample,
    // sample rate and 1020 cue point slots. A free slot holds 0xFFFFFFFF.
    Bytes b;
    be32(b, 0x0275CD72U);
    be32(b, 0x1C445126U);
    be32(b, bits);
    be32(b, rate);
    for (size_t i = 0; i < 1020; i++)
      be32(b, i < cues.size() ? cues[i] : 0xFFFFFFFFU);
    return b;
  }

  std::vector<uint32_t> cuesInFile(const std::string& fileName)
  {
    // Returns the used slots in file order, so a test can tell a sorted table from an unsorted
    // one. Free slots are skipped wherever they stand. A file shorter than the header makes at()
    // throw instead of reading past the end.
    Bytes b = TestFiles::readFileBytes(fileName);
    std::vector<uint32_t> v;
    for (size_t i = 0; i < 1020; i++) {
      // The cue table starts after the four leading words, at byte 16.
      size_t o = 16 + i * 4;
      uint32_t w = (uint32_t(b.at(o)) << 24) | (uint32_t(b.at(o + 1)) << 16)
                   | (uint32_t(b.at(o + 2)) << 8) | uint32_t(b.at(o + 3));
      if (w != 0xFFFFFFFFU)
        v.push_back(w);
    }
    return v;
  }

  void recordSamples(Tamrovex::Tape& tape, const std::vector<int>& levels)
  {
    // Leaves the tape in record mode with the motor on. The last block may still be in memory on
    // return, so a caller that reads the file must first stop or destroy the tape.
    tape.record();
    tape.setIsMotorOn(true);
    for (int level : levels) {
      // The input has to be set before the step, because the step is what records it.
      tape.setInputSignal(level);
      tape.runOneSample();
    }
  }

  std::vector<int> playSamples(Tamrovex::Tape& tape, size_t n)
  {
    // Unlike playRuns, this does not stop at the end of the tape: it returns exactly n levels,
    // including those read after the position has stopped.
    std::vector<int> v;
    tape.play();
    tape.setIsMotorOn(true);
    for (size_t i = 0; i < n; i++) {
      tape.runOneSample();
      v.push_back(tape.getOutputSignal());
    }
    return v;
  }

  uint64_t positionSamples(const Tamrovex::Tape& tape)
  {
    // The tape reports seconds as a double. Adding 0.5 rounds to the nearest sample, since a
    // product just below 70 would otherwise be cut to 69.
    return uint64_t(tape.getPosition() * double(tape.getSampleRate()) + 0.5);
  }

  uint64_t lengthSamples(const Tamrovex::Tape& tape)
  {
    return uint64_t(tape.getLength() * double(tape.getSampleRate()) + 0.5);
  }

  void seekSamples(Tamrovex::Tape& tape, uint64_t pos)
  {
    // The inverse of positionSamples: it turns a sample number into the seconds that seek() takes.
    tape.seek(double(pos) / double(tape.getSampleRate()));
  }

}  // namespace

TEST(NativeTape, NewTapeIsExactlyTheHeader)
{
  TempDir dir;
  struct Case {
    int bits;
    long rate;
  };
  // The four cases cover each accepted sample size, and the last two use the lowest and highest
  // accepted rates.
  for (Case c : { Case{ 1, 24000L }, Case{ 8, 44100L }, Case{ 2, 10000L },
                  Case{ 4, 120000L } }) {
    std::string name = dir / ("new" + std::to_string(c.bits) + ".tape");
    {
      // The inner scope closes the tape before its file is compared.
      Tape_Tamrovex tape(name.c_str(), 3, c.rate, c.bits);
      EXPECT_EQ(tape.getSampleRate(), c.rate);
      EXPECT_EQ(tape.getLength(), 0.0);
      EXPECT_FALSE(tape.getIsReadOnly());
    }
    EXPECT_EQ(TestFiles::readFileBytes(name),
              newHeader(uint32_t(c.bits), uint32_t(c.rate)))
        << c.bits << " bits";
  }
  // The worked example: 02 75 CD 72 1C 44 51 26 00 00 00 01 00 00 5D C0 FF..
  Bytes b = TestFiles::readFileBytes(dir / "new1.tape");
  // The last word before the cue slots is the rate: 24000 is 0x5DC0.
  const Bytes start = { 0x02, 0x75, 0xCD, 0x72, 0x1C, 0x44, 0x51,
                        0x26, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                        0x5D, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF };
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 20), start);
}

TEST(NativeTape, RecordingTenSamplesWritesOneWholeBlock)
{
  TempDir dir;
  std::string name = dir / "ten.tape";
  // Packed from the top bit down, the first eight samples are 1011 0001, or 0xB1. The last two are
  // 11 followed by six zero bits, or 0xC0.
  const std::vector<int> levels = { 1, 0, 1, 1, 0, 0, 0, 1, 1, 1 };
  {
    // There is no stop() here: the partly filled block has to reach the file when the tape object
    // goes.
    Tape_Tamrovex tape(name.c_str(), 3, 24000L, 1);
    recordSamples(tape, levels);
    EXPECT_EQ(positionSamples(tape), 10U);
  }
  Bytes b = TestFiles::readFileBytes(name);
  // A block is 4096 samples, which take 512 bytes at 1 bit each. It is written whole, with zeros
  // after the recorded part.
  ASSERT_EQ(b.size(), 4096U + 512U);
  EXPECT_EQ(b[4096], 0xB1);
  EXPECT_EQ(b[4097], 0xC0);
  for (size_t i = 4098; i < b.size(); i++)
    ASSERT_EQ(b[i], 0x00) << "offset " << i;
  Tape_Tamrovex again(name.c_str(), 2, 24000L, 1);
  // The file does not store how many samples were recorded, so the length after reopening is the
  // whole block and not 10.
  EXPECT_EQ(lengthSamples(again), 4096U);
  EXPECT_EQ(playSamples(again, 10), levels);
}

TEST(NativeTape, PacksEachSampleWidthEarliestSampleHighest)
{
  struct Case {
    int bits;
    std::vector<int> levels;
    Bytes stored;
  };
  // In the 2-bit row, 3 0 1 2 is 11 00 01 10, or 0xC6, and 0 1 2 3 is 00 01 10 11, or 0x1B.
  const Case cases[] = {
    { 1, { 1, 0, 1, 1, 0, 0, 0, 1 }, { 0xB1 } },
    { 2, { 3, 0, 1, 2, 0, 1, 2, 3 }, { 0xC6, 0x1B } },
    { 4, { 0xA, 0x5, 0x0, 0xF }, { 0xA5, 0x0F } },
    { 8, { 0x12, 0xFE, 0x00 }, { 0x12, 0xFE, 0x00 } },
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string name = dir / ("pack" + std::to_string(c.bits) + ".tape");
    {
      Tape_Tamrovex tape(name.c_str(), 3, 24000L, c.bits);
      recordSamples(tape, c.levels);
      tape.stop();
      // The block in memory now carries the file's precision; playing it
      // back gives the recorded levels.
      tape.seek(0.0);
      EXPECT_EQ(playSamples(tape, c.levels.size()), c.levels);
    }
    Bytes b = TestFiles::readFileBytes(name);
    // 4096 samples of c.bits bits are 512 * c.bits bytes, so the block grows with the sample size.
    ASSERT_EQ(b.size(), 4096U + 512U * unsigned(c.bits));
    EXPECT_EQ(Bytes(b.begin() + 4096, b.begin() + 4096 + long(c.stored.size())),
              c.stored)
        << c.bits << " bits";
  }
}

TEST(NativeTape, ConvertsBetweenFileAndSignalWidths)
{
  TempDir dir;
  // A 1-bit file read as an 8-bit signal: a 1 becomes 128.
  std::string one = dir / "one.tape";
  Bytes b = newHeader(1, 24000);
  b.resize(4096 + 512, 0x00);
  b[4096] = 0xB1;
  writeFile(one, b);
  {
    // The last argument is the width of the signal, not of the file: the header says 1 bit, and
    // the tape scales to 8.
    Tape_Tamrovex tape(one.c_str(), 2, 24000L, 8);
    EXPECT_EQ(playSamples(tape, 8),
              (std::vector<int>{ 128, 0, 128, 128, 0, 0, 0, 128 }));
  }
  // An 8-bit file read as a 1-bit signal keeps the top bit.
  std::string eight = dir / "eight.tape";
  b = newHeader(8, 24000);
  // Six bytes are less than a block. An existing file may end anywhere, and its length is then
  // exactly what it holds.
  Bytes data = { 0, 127, 128, 255, 200, 100 };
  append(b, data);
  writeFile(eight, b);
  {
    Tape_Tamrovex tape(eight.c_str(), 2, 24000L, 1);
    EXPECT_EQ(lengthSamples(tape), 6U);
    EXPECT_EQ(playSamples(tape, 6), (std::vector<int>{ 0, 0, 1, 1, 1, 0 }));
  }
  // Recording an 8-bit signal into a 1-bit file keeps the top bit; levels
  // out of range are limited first.
  std::string rec = dir / "rec.tape";
  writeFile(rec, newHeader(1, 24000));
  {
    Tape_Tamrovex tape(rec.c_str(), 1, 24000L, 8);
    // The stored bits are 1 0 1 1 0 0 1 0, or 0xB2. The -5 shows that limiting comes first: cut to
    // 8 bits it would be 0xFB, whose top bit is set, but limited it is 0.
    recordSamples(tape, { 255, 127, 128, 1000, -5, 0, 129, 64 });
  }
  EXPECT_EQ(TestFiles::readFileBytes(rec)[4096], 0xB2);
}

TEST(NativeTape, FilesWithoutValidHeaderAreRawOneBitSamples)
{
  TempDir dir;
  struct Case {
    const char *what;
    size_t size;
    int brokenWord;  // header word to spoil, or -1
    uint32_t value;
  };
  // Each row but the first spoils a single word of an otherwise valid header, so that word alone
  // must cause the refusal. The rates are one step outside the accepted range of 10000 to 120000.
  const Case cases[] = {
    { "short file", 100, -1, 0 },
    { "bad second magic word", 5000, 1, 0x1C445127U },
    { "last word not free", 5000, 1023, 0x00000010U },
    { "3 bits per sample", 5000, 2, 3U },
    { "rate too low", 5000, 3, 9999U },
    { "rate too high", 5000, 3, 120001U },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = dir / "raw.bin";
    // The header names 8 bits and 48000 Hz, unlike the constructor call below, so a header taken
    // as valid would show in the rate and the length.
    Bytes b = newHeader(8, 48000);
    b.resize(c.size < b.size() ? c.size : b.size());
    if (c.brokenWord >= 0) {
      Bytes w;
      be32(w, c.value);
      for (int i = 0; i < 4; i++)
        b[size_t(c.brokenWord * 4 + i)] = w[size_t(i)];
    }
    // Fills up to the size of the case; the 100-byte file was already cut to size and gets nothing
    // more.
    b.resize(c.size, 0x5A);
    writeFile(name, b);
    {
      // Mode 1 allows writing, so the unchanged file checked at the end is not just the result of
      // a read-only open.
      Tape_Tamrovex tape(name.c_str(), 1, 24000L, 1);
      EXPECT_EQ(tape.getSampleRate(), 24000L);
      // Every byte of the file counts, header included: 5000 bytes give 40000 one-bit samples.
      EXPECT_EQ(lengthSamples(tape), c.size * 8U);
      // The header bytes are signal: 02 gives 0 0 0 0 0 0 1 0.
      EXPECT_EQ(playSamples(tape, 8),
                (std::vector<int>{ 0, 0, 0, 0, 0, 0, 1, 0 }));
      tape.addCuePoint();
      tape.seekToCuePoint(false, 0.0);
      EXPECT_EQ(positionSamples(tape), 8U) << "no cue point was added";
    }
    // Nothing was written: no header appears.
    EXPECT_EQ(TestFiles::readFileBytes(name), b);
  }
}

TEST(NativeTape, ValidHeaderIsTakenFromTheFile)
{
  TempDir dir;
  std::string name = dir / "valid.tape";
  Bytes b = newHeader(4, 48000, { 900, 5, 70 });
  b.resize(4096 + 1000, 0x3C);
  writeFile(name, b);
  Tape_Tamrovex tape(name.c_str(), 1, 24000L, 4);
  // The rate in the header wins over the 24000 passed to the constructor.
  EXPECT_EQ(tape.getSampleRate(), 48000L);
  // 1000 bytes at 4 bits hold two samples each, and 0x3C plays as 3, then 12.
  EXPECT_EQ(lengthSamples(tape), 2000U);
  EXPECT_EQ(playSamples(tape, 4), (std::vector<int>{ 3, 12, 3, 12 }));
  // The cue table is sorted in memory (5, 70, 900), not in the file.
  seekSamples(tape, 0);
  // With a fallback of 0 seconds a jump that finds no cue point would not move, so each new
  // position must come from the table.
  tape.seekToCuePoint(true, 0.0);
  EXPECT_EQ(positionSamples(tape), 5U);
  tape.seekToCuePoint(true, 0.0);
  EXPECT_EQ(positionSamples(tape), 70U);
  tape.seekToCuePoint(true, 0.0);
  EXPECT_EQ(positionSamples(tape), 900U);
  EXPECT_EQ(cuesInFile(name), (std::vector<uint32_t>{ 900, 5, 70 }));
}

TEST(NativeTape, PlayingStopsAtTheEndAndRecordingExtendsBlockByBlock)
{
  TempDir dir;
  std::string name = dir / "end.tape";
  Bytes b = newHeader(1, 24000);
  // Two data bytes make a tape of 16 samples, far less than one block.
  b.resize(4096 + 2, 0xFF);
  writeFile(name, b);
  {
    Tape_Tamrovex tape(name.c_str(), 1, 24000L, 1);
    ASSERT_EQ(lengthSamples(tape), 16U);
    std::vector<int> v = playSamples(tape, 20);
    EXPECT_EQ(std::vector<int>(v.begin(), v.begin() + 16),
              std::vector<int>(16, 1));
    EXPECT_EQ(std::vector<int>(v.begin() + 16, v.end()),
              std::vector<int>(4, 0));
    EXPECT_EQ(positionSamples(tape), 16U);
    // 100 seconds would be sample 2400000; the seek is limited to the end of the tape.
    tape.seek(100.0);
    EXPECT_EQ(positionSamples(tape), 16U);
    // Recording runs on past the end into a second block.
    recordSamples(tape, std::vector<int>(4096, 1));
    EXPECT_EQ(positionSamples(tape), 16U + 4096U);
    // The position is already in the second block, but that block is still in memory. The length
    // counts what has been written, so it is 4096 and less than the position.
    EXPECT_EQ(lengthSamples(tape), 4096U) << "first block written";
  }
  EXPECT_EQ(TestFiles::readFileBytes(name).size(), 4096U + 2U * 512U);
  Tape_Tamrovex again(name.c_str(), 2, 24000L, 1);
  EXPECT_EQ(lengthSamples(again), 8192U);
  // Recording ran from sample 16 to 4111, which is 4096 + 15. The next sample is the zero fill of
  // the block.
  seekSamples(again, 4096 + 15);
  EXPECT_EQ(playSamples(again, 2), (std::vector<int>{ 1, 0 }));
}

TEST(NativeTape, CuePointsAreKeptInOrderAndLimited)
{
  TempDir dir;
  std::string name = dir / "cues.tape";
  Tape_Tamrovex tape(name.c_str(), 3, 24000L, 1);
  // Recording silence makes the tape long enough to place cue points on.
  recordSamples(tape, std::vector<int>(8000, 0));
  tape.stop();
  // The positions are out of order and 300 comes twice: the table must be sorted on insertion and
  // keep one entry for a repeated position.
  for (uint64_t pos : { 500U, 100U, 300U, 300U }) {
    seekSamples(tape, pos);
    tape.addCuePoint();
  }
  // The tape is still open here, so edits to the cue points must reach the file at once.
  EXPECT_EQ(cuesInFile(name), (std::vector<uint32_t>{ 100, 300, 500 }));
  // Fill the table: the 1019th is accepted, the 1020th refused.
  tape.deleteAllCuePoints();
  EXPECT_TRUE(cuesInFile(name).empty());
  // The highest position tried is 1020 * 7 = 7140, which lies within the 8000 samples recorded
  // above.
  for (uint64_t pos = 1; pos <= 1020; pos++) {
    seekSamples(tape, pos * 7);
    tape.addCuePoint();
  }
  std::vector<uint32_t> cues = cuesInFile(name);
  ASSERT_EQ(cues.size(), 1019U);
  EXPECT_EQ(cues.front(), 7U);
  EXPECT_EQ(cues.back(), 1019U * 7U);
  Bytes b = TestFiles::readFileBytes(name);
  // The last slot has to stay free. A header whose last word is in use is not accepted as valid,
  // so filling it would turn the file into raw samples on the next open.
  EXPECT_EQ(Bytes(b.begin() + 4092, b.begin() + 4096),
            (Bytes{ 0xFF, 0xFF, 0xFF, 0xFF }));
}

TEST(NativeTape, DeleteNearestCuePointPrefersTheEarlierOnATie)
{
  struct Case {
    uint64_t pos;
    std::vector<uint32_t> remaining;
  };
  // From 201 the cue point at 300 is 99 samples away and the one at 100 is 101 away, so 300 goes.
  // On a tie the lower position goes. Positions before the first or after the last cue point
  // delete that end of the table.
  const Case cases[] = {
    { 200, { 300, 700 } },  // 100 and 300 are equally near
    { 201, { 100, 700 } },  { 0, { 300, 700 } },
    { 500, { 100, 700 } },  // 300 and 700 are equally near
    { 7000, { 100, 300 } },
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string name = dir / "nearest.tape";
    // The deletion changes the file, so each case starts from a fresh copy.
    Bytes b = newHeader(1, 24000, { 100, 300, 700 });
    // 1000 bytes are 8000 samples, enough for the seek to 7000 not to be cut short.
    b.resize(4096 + 1000, 0);
    writeFile(name, b);
    Tape_Tamrovex tape(name.c_str(), 1, 24000L, 1);
    seekSamples(tape, c.pos);
    tape.deleteNearestCuePoint();
    EXPECT_EQ(cuesInFile(name), c.remaining) << "position " << c.pos;
  }
}

TEST(NativeTape, SeekToCuePointMovesBetweenCuesOrByTheFallbackTime)
{
  struct Case {
    bool isForward;
    uint64_t from;
    uint64_t to;
  };
  // A cue point at the current position does not count in either direction: from 300, forward
  // finds nothing and backward finds 100. The fallback of one second is 24000 samples.
  const Case cases[] = {
    { true, 0, 100 },           { true, 100, 300 },    { true, 200, 300 },
    { true, 300, 300 + 24000 },  // no cue ahead: one second on
    { false, 300, 100 },        { false, 301, 300 },   { false, 200, 100 },
    { false, 100, 0 },  // one second back, not before 0
    { false, 50, 0 },           { false, 30000, 300 },
  };
  TempDir dir;
  std::string name = dir / "seekcue.tape";
  Bytes b = newHeader(1, 24000, { 100, 300 });
  // 8000 bytes make 64000 samples, so neither 30000 nor the jump to 24300 meets the end of the
  // tape.
  b.resize(4096 + 8000, 0);
  writeFile(name, b);
  Tape_Tamrovex tape(name.c_str(), 2, 24000L, 1);
  for (const Case& c : cases) {
    seekSamples(tape, c.from);
    // Checks the starting point first, so that a failed seek is not mistaken for a wrong jump.
    ASSERT_EQ(positionSamples(tape), c.from);
    tape.seekToCuePoint(c.isForward, 1.0);
    EXPECT_EQ(positionSamples(tape), c.to)
        << (c.isForward ? "forward" : "backward") << " from " << c.from;
  }
  // Read-only: editing the cue points does nothing.
  seekSamples(tape, 1000);
  tape.addCuePoint();
  tape.deleteNearestCuePoint();
  tape.deleteAllCuePoints();
  EXPECT_EQ(cuesInFile(name), (std::vector<uint32_t>{ 100, 300 }));
}

TEST(NativeTape, RecordingErasesTheCuePointsItRunsOver)
{
  TempDir dir;
  std::string name = dir / "over.tape";
  // The cue points lie on the starting position, inside the recording, on the position it ends at,
  // and well beyond it.
  Bytes b = newHeader(1, 24000, { 50, 60, 70, 5000 });
  b.resize(4096 + 1000, 0);
  writeFile(name, b);
  {
    Tape_Tamrovex tape(name.c_str(), 1, 24000L, 1);
    seekSamples(tape, 50);
    recordSamples(tape, std::vector<int>(20, 1));  // samples 50 to 69
    EXPECT_EQ(positionSamples(tape), 70U);
  }
  // 50 is where recording started; 60 and 70 were run over (70 is the
  // position reached by the last sample).
  EXPECT_EQ(cuesInFile(name), (std::vector<uint32_t>{ 50, 5000 }));
}

TEST(NativeTape, OpenModesAndParameterChecks)
{
  TempDir dir;
  std::string name = dir / "modes.tape";
  std::string missing = dir / "missing.tape";
  // A directory opens for reading but is no tape (it must not play as an
  // endless run of samples).
  std::string subDir = dir / "sub.tape";
  ASSERT_EQ(mkdir(subDir.c_str(), 0700), 0);
  // The data is 0xAA so that any rewriting of this file by the failed opens would show.
  Bytes old = newHeader(1, 24000);
  old.resize(4096 + 512, 0xAA);
  writeFile(name, old);
  struct Case {
    const char *fileName;
    int mode;
    long rate;
    int bits;
    const char *message;
  };
  // Mode 0 opens a file or creates it, 1 needs an existing one, 2 opens it read-only and 3 starts
  // it afresh. The rows hold pointers into name, missing and subDir, which must stay unchanged
  // while the table is in use.
  const Case errors[] = {
    { "", 0, 24000L, 1, "invalid tape file name" },
    { nullptr, 0, 24000L, 1, "invalid tape file name" },
    { name.c_str(), 0, 9999L, 1, "invalid tape sample rate" },
    { name.c_str(), 2, 120001L, 1, "invalid tape sample rate" },
    { name.c_str(), 4, 24000L, 1, "invalid tape open mode parameter" },
    { name.c_str(), -1, 24000L, 1, "invalid tape open mode parameter" },
    { name.c_str(), 0, 24000L, 3, "invalid tape sample size" },
    { missing.c_str(), 1, 24000L, 1, "error opening tape file" },
    { missing.c_str(), 2, 24000L, 1, "error opening tape file" },
    { "/nonexistent-dir/x.tape", 3, 24000L, 1, "error opening tape file" },
    { subDir.c_str(), 0, 24000L, 1, "error opening tape file" },
    { subDir.c_str(), 1, 24000L, 1, "error opening tape file" },
    { subDir.c_str(), 2, 24000L, 1, "error opening tape file" },
  };
  for (const Case& c : errors) {
    try {
      Tape_Tamrovex tape(c.fileName, c.mode, c.rate, c.bits);
      ADD_FAILURE() << "no failure for " << c.message;
    }
    catch (Tamrovex::Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // This has to come before the mode 0 open below, which creates the same file.
  EXPECT_FALSE(fileExists(missing));
  EXPECT_EQ(TestFiles::readFileBytes(name), old)
      << "failed opens leave the file alone";
  {
    // Read-only: record() only plays.
    Tape_Tamrovex tape(name.c_str(), 2, 24000L, 1);
    EXPECT_TRUE(tape.getIsReadOnly());
    // 5000 samples are more than one block, so the run also passes the point where a recording
    // would write its block.
    recordSamples(tape, std::vector<int>(5000, 0));
    EXPECT_FALSE(tape.getIsRecordOn());
  }
  EXPECT_EQ(TestFiles::readFileBytes(name), old);
  {
    // Mode 0 creates a missing file; mode 3 discards an existing one.
    Tape_Tamrovex created(missing.c_str(), 0, 30000L, 2);
    // The old file had a block of data; afterwards it must be the 4096-byte header alone, with the
    // new rate and sample size.
    Tape_Tamrovex truncated(name.c_str(), 3, 30000L, 2);
    EXPECT_EQ(truncated.getLength(), 0.0);
  }
  EXPECT_EQ(TestFiles::readFileBytes(missing), newHeader(2, 30000));
  EXPECT_EQ(TestFiles::readFileBytes(name), newHeader(2, 30000));
}

TEST(NativeTape, FailedBlockWriteIsReportedAndTheTapeMovesOn)
{
  // Every write to /dev/full fails; it reads as an empty headerless file.
  if (!fileExists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  Tape_Tamrovex tape("/dev/full", 1, 24000L, 1);
  // On a read-only tape record() would only play, and no write would be tried.
  ASSERT_FALSE(tape.getIsReadOnly());
  tape.record();
  tape.setIsMotorOn(true);
  // 4095 samples stop one short of the block's end, so nothing has to be written yet. The next
  // sample crosses into block two and forces the write.
  for (int i = 0; i < 4095; i++) {
    tape.setInputSignal(1);
    tape.runOneSample();
  }
  tape.setInputSignal(1);
  try {
    tape.runOneSample();
    ADD_FAILURE() << "leaving the dirty block did not report the failure";
  }
  catch (Tamrovex::Exception& e) {
    EXPECT_STREQ(e.what(), "error writing tape file - is the disk full ?");
  }
  // The exception must not hold the tape back: the position has moved past the block that could
  // not be written.
  EXPECT_EQ(positionSamples(tape), 4096U);
  // One more sample changes the new block, which gives stop() something to flush and so a second
  // failure to report.
  tape.setInputSignal(0);
  tape.runOneSample();
  try {
    tape.stop();
    ADD_FAILURE() << "stop() did not report the failed flush";
  }
  catch (Tamrovex::Exception& e) {
    EXPECT_STREQ(e.what(), "error writing tape file - is the disk full ?");
  }
}
