// TZX and TAP files: recognition, block timing, control blocks, the end.
#include "tape/Tape_TZX.hpp"
#include "common/Exception.hpp"
#include "TapeImagesTestUtil.hpp"

#include <gtest/gtest.h>

#include <memory>

using Tamrovex::Tape_TZX;
using namespace TapeTest;

namespace {

  const uint64_t tzxRate = 109375U;
  // 150 ms of silence after a rewind: 151 pulses of 109 samples, the first
  // counted from the rewind itself, so one sample short.
  const uint64_t leadIn = 151U * 109U - 1U;
  // The edge that would start the next pulse finds the end of the tape:
  // that sample and two seconds more hold the level it gave.
  const uint64_t endRun = 1U + 2U * tzxRate;

  Bytes tzx(const Bytes& blocks, uint8_t major = 1, uint8_t minor = 20)
  {
    Bytes b;
    append(b, std::string("ZXTape!\x1a", 8));
    b.push_back(major);
    b.push_back(minor);
    append(b, blocks);
    return b;
  }

  Bytes pureTone(uint32_t cycles, uint32_t count)
  {
    Bytes b = { 0x12 };
    le16(b, cycles);
    le16(b, count);
    return b;
  }

  Bytes pureData(uint32_t zero, uint32_t one, uint32_t lastBits,
                 uint32_t pauseMs, const Bytes& data)
  {
    Bytes b = { 0x14 };
    le16(b, zero);
    le16(b, one);
    b.push_back(uint8_t(lastBits));
    le16(b, pauseMs);
    le24(b, uint32_t(data.size()));
    append(b, data);
    return b;
  }

  Bytes text(const std::string& s)
  {
    Bytes b = { 0x30, uint8_t(s.size()) };
    append(b, s);
    return b;
  }

  Bytes loopStart(uint32_t reps)
  {
    Bytes b = { 0x24 };
    le16(b, reps);
    return b;
  }

  struct Played {
    std::vector<SignalRun> runs;
    std::vector<uint64_t> lengths;
  };

  Played playFile(const TempDir& dir, const Bytes& content,
                  uint64_t maxSamples = 20000000U)
  {
    std::string name = dir / "t.tzx";
    writeFile(name, content);
    Tape_TZX tape(name.c_str(), 1);
    Played p;
    p.runs = playRuns(tape, maxSamples);
    p.lengths = runLengths(p.runs);
    return p;
  }

  // Pulse runs of alternating level.
  void pulses(std::vector<uint64_t>& v, uint64_t len, size_t n)
  {
    addRepeated(v, len, n);
  }

  // The runs of data bits, two pulses each, most significant bit first.
  void dataBits(std::vector<uint64_t>& v, const Bytes& data, size_t lastBits,
                uint64_t zero, uint64_t one)
  {
    for (size_t i = 0; i < data.size(); i++) {
      size_t n = (i + 1 == data.size() ? lastBits : 8);
      for (size_t j = 0; j < n; j++)
        pulses(v, ((data[i] << j) & 0x80) ? one : zero, 2);
    }
  }

}  // namespace

TEST(TZXTape, StandardBlockTiming)
{
  TempDir dir;
  Bytes data = { 0x00, 0x03, 'T',  'Z',  'X',  ' ',  't',  'i',  'm', 'e',
                 'd',  0x13, 0x00, 0x00, 0x80, 0x13, 0x00, 0xFF, 0x6C };
  ASSERT_EQ(data.size(), 19U);
  Bytes block = { 0x10 };
  le16(block, 1000);
  le16(block, 19);
  append(block, data);
  Played p = playFile(dir, tzx(block));
  std::vector<uint64_t> want;
  // The silence, with the first pilot pulse (silent too) in it.
  want.push_back(leadIn + 68U);
  pulses(want, 68, 5642);
  want.push_back(21);
  want.push_back(23);
  dataBits(want, data, 8, 27, 53);
  // 1000 ms: 1003 pulses of 109 samples, the first at the level left by
  // the last edge, then silence; the end is met at the next pulse, and the
  // level (0) is held for two more seconds.
  want.push_back(109);
  want.push_back(1002U * 109U + endRun);
  EXPECT_EQ(p.lengths, want);
  EXPECT_EQ(p.runs.front().level, 0);
  EXPECT_EQ(p.runs[1].level, 1);
}

TEST(TZXTape, RecognisesTZXVersionOneAndTAPByContent)
{
  // Length 19, flag 0, 17 header bytes and their exclusive-or.
  Bytes tap = { 0x13, 0x00, 0x00, 0x03, 'n',  'a',  'm',  'e',  ' ',  ' ',
                ' ',  ' ',  ' ',  ' ',  0x10, 0x00, 0x00, 0x80, 0x10, 0x00 };
  uint8_t crc = 0;
  for (uint8_t x : Bytes(tap.begin() + 2, tap.end()))
    crc = uint8_t(crc ^ x);
  tap.push_back(crc);
  Bytes badCrc = tap;
  badCrc[20] ^= 0x01;
  Bytes dataFlag = tap;
  dataFlag[2] = 0xFF;
  dataFlag[20] ^= 0xFF;
  Bytes shortTZX = tzx({});
  Bytes version0 = tzx(pureTone(1000, 2), 0, 20);
  Bytes minor99 = tzx(pureTone(1000, 2), 1, 99);
  Bytes badSignature = tzx(pureTone(1000, 2));
  badSignature[7] = 0x1B;
  struct Case {
    const char *what;
    Bytes content;
    long rate;  // 0: refused
    // the message of a refusal after "invalid tape file header"
    const char *detail;
  };
  const Case cases[] = {
    { "TZX 1.20", tzx(pureTone(1000, 2)), 109375L, "" },
    { "TZX 1.99", minor99, 109375L, "" },
    { "TZX 2.0", tzx(pureTone(1000, 2), 2, 0), 0,
      ": TZX version 2.00 (only 1.xx is read)" },
    { "TZX 0.20", version0, 0, ": TZX version 0.20 (only 1.xx is read)" },
    { "TZX 255.255", tzx(pureTone(1000, 2), 255, 255), 0,
      ": TZX version 255.255 (only 1.xx is read)" },
    { "TZX header alone (10 bytes)", shortTZX, 0, "" },
    { "wrong end-of-text byte", badSignature, 0, "" },
    { "TAP", tap, 53030L, "" },
    { "TAP with a bad checksum", badCrc, 0, "" },
    { "TAP starting with a data block", dataFlag, 0, "" },
    { "20 bytes of a TAP header", Bytes(tap.begin(), tap.end() - 1), 0, "" },
  };
  TempDir dir;
  for (const Case& c : cases) {
    // The name has nothing to do with it.
    std::string name = dir / "sound.wav";
    writeFile(name, c.content);
    try {
      Tape_TZX tape(name.c_str(), 1);
      EXPECT_EQ(tape.getSampleRate(), c.rate) << c.what;
      EXPECT_TRUE(tape.getIsReadOnly());
    }
    catch (Tamrovex::Exception& e) {
      EXPECT_EQ(c.rate, 0L) << c.what << ": " << e.what();
      EXPECT_EQ(e.what(), std::string("invalid tape file header") + c.detail)
          << c.what;
    }
  }
  std::string missing = dir / "missing.tzx";
  struct Error {
    const char *fileName;
    int bits;
    const char *message;
  };
  const Error errors[] = {
    { "", 1, "invalid tape file name" },
    { nullptr, 1, "invalid tape file name" },
    { missing.c_str(), 1, "error opening tape file" },
    { missing.c_str(), 0, "invalid tape sample size" },
  };
  for (const Error& e : errors) {
    try {
      Tape_TZX tape(e.fileName, e.bits);
      ADD_FAILURE() << "no failure for " << e.message;
    }
    catch (Tamrovex::Exception& x) {
      EXPECT_STREQ(x.what(), e.message);
    }
  }
}

TEST(TZXTape, TAPBlocksHaveStandardTimingAt53030Hz)
{
  TempDir dir;
  Bytes f;
  Bytes blocks[2] = { { 0x00, 0xA5, 0xA5 }, { 0xFF, 0x01 } };
  for (const Bytes& b : blocks) {
    le16(f, uint32_t(b.size()));
    append(f, b);
  }
  // A TAP file must start with a header block to be recognised; here the
  // first "header" is three bytes long, so build a real one in front.
  Bytes header = { 0x13, 0x00, 0x00 };
  for (int i = 0; i < 18; i++)
    header.push_back(0);
  append(header, f);
  Played p = playFile(dir, header);
  // 53030 Hz: pilot 33, sync 10 and 11, bits 13 and 26 samples; a pause of
  // 1500 ms is 1501 pulses of 53 samples; 150 ms are 150 pulses.
  const Bytes datas[3] = { Bytes(19, 0x00), blocks[0], blocks[1] };
  std::vector<uint64_t> want;
  uint64_t silence = 150U * 53U - 1U;
  for (const Bytes& d : datas) {
    want.push_back(silence + 33U);
    pulses(want, 33, 5642);
    want.push_back(10);
    want.push_back(11);
    dataBits(want, d, 8, 13, 26);
    // The first 1 ms of the pause at the level after the last edge, when
    // that is high.
    if (want.size() % 2 == 1) {
      want.push_back(53);
      silence = 1500U * 53U;
    }
    else {
      silence = 1501U * 53U;
    }
  }
  want.push_back(silence + 1U + 2U * 53030U);

  EXPECT_EQ(p.lengths, want);
}

TEST(TZXTape, PulseSequencesAndPureData)
{
  TempDir dir;
  // An empty pulse sequence is skipped; a pure data block of 3 bytes with 5
  // bits in the last plays 21 bits; a last-byte count of 0 means 8.
  Bytes blocks = pureTone(3200, 2);
  append(blocks, Bytes{ 0x13, 0x00 });
  append(blocks, Bytes{ 0x13, 0x02 });
  le16(blocks, 320);
  le16(blocks, 640);
  Bytes data = { 0xC3, 0x5A, 0xF8 };
  append(blocks, pureData(640, 1280, 5, 0, data));
  append(blocks, pureData(640, 1280, 0, 0, { 0x81 }));
  // A pure data block without data and pause is skipped.
  append(blocks, pureData(640, 1280, 8, 0, {}));
  append(blocks, pureTone(3200, 1));
  Played p = playFile(dir, tzx(blocks));
  std::vector<uint64_t> want;
  want.push_back(leadIn + 100U);  // first tone pulse: silent
  want.push_back(100);
  want.push_back(10);
  want.push_back(20);
  dataBits(want, data, 5, 20, 40);
  dataBits(want, { 0x81 }, 8, 20, 40);
  want.push_back(100);
  want.push_back(endRun);
  EXPECT_EQ(p.lengths, want);
  // 2 tone + 2 sequence + 42 + 16 data pulses + the last tone pulse.
  EXPECT_EQ(p.lengths.size(), 2U + 2U + 42U + 16U + 1U + 1U);
}

TEST(TZXTape, LoopsRepeatTheirBlocks)
{
  TempDir dir;
  Bytes looped = loopStart(3);
  append(looped, pureTone(1600, 3));
  append(looped, text("in the loop"));
  looped.push_back(0x25);
  append(looped, pureTone(3200, 2));
  Played p = playFile(dir, tzx(looped));
  std::vector<uint64_t> want;
  want.push_back(leadIn + 50U);
  pulses(want, 50, 2 + 3 + 3);
  pulses(want, 100, 2);
  want.push_back(endRun);
  EXPECT_EQ(p.lengths, want);
  // Loops of 0 or 1 repetitions play once.
  for (uint32_t reps : { 0U, 1U }) {
    Bytes once = loopStart(reps);
    append(once, pureTone(1600, 3));
    once.push_back(0x25);
    append(once, pureTone(3200, 2));
    Played q = playFile(dir, tzx(once));
    std::vector<uint64_t> w = { leadIn + 50U, 50, 50, 100, 100, endRun };
    EXPECT_EQ(q.lengths, w) << reps << " repetitions";
  }
}

TEST(TZXTape, LoopWithoutSignalEndsTheTape)
{
  TempDir dir;
  Bytes blocks = pureTone(1600, 2);
  append(blocks, loopStart(1000));
  append(blocks, text("nothing to play"));
  blocks.push_back(0x25);
  append(blocks, pureTone(3200, 4));
  Played p = playFile(dir, tzx(blocks));
  std::vector<uint64_t> want = { leadIn + 50U, 50, endRun };
  EXPECT_EQ(p.lengths, want);
}

TEST(TZXTape, UnsupportedAndBrokenBlocksEndTheTape)
{
  struct Case {
    const char *what;
    Bytes block;
    bool isLast;  // a truncated block ends the file
  };
  Bytes glue2;
  append(glue2, std::string("\x5AXTape!\x1a\x02\x00", 10));
  Bytes stop48k = { 0x2A, 0x01, 0x00, 0x00, 0x00 };
  Bytes level = { 0x2B, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00 };
  Bytes directFast = { 0x15, 31, 0, 0, 0, 8, 1, 0, 0, 0xFF };
  const Case cases[] = {
    { "generalised data (0x19)", { 0x19, 0x00, 0x00, 0x00, 0x00 }, false },
    { "unknown ID 0x4B", { 0x4B, 0x00, 0x00 }, false },
    { "glue block of version 2", glue2, false },
    { "stop in 48K mode with a length", stop48k, false },
    { "set level with length 2", level, false },
    { "direct recording below 32 cycles a sample", directFast, false },
    { "truncated turbo block", { 0x11, 0x78, 0x08 }, true },
    { "truncated pure tone", { 0x12, 0x40 }, true },
    { "truncated pulse sequence", { 0x13, 0x03, 0x10, 0x01 }, true },
    { "truncated pure data", pureData(640, 1280, 8, 0, { 1, 2, 3 }), true },
    { "truncated text", { 0x30, 0x09, 'a' }, true },
  };
  TempDir dir;
  for (const Case& c : cases) {
    Bytes blocks = pureTone(1600, 2);
    append(blocks, c.block);
    if (c.isLast) {
      // Cut the block's last byte off.
      blocks.pop_back();
    }
    else {
      append(blocks, pureTone(3200, 4));
    }
    Played p = playFile(dir, tzx(blocks));
    if (std::string(c.what) == "truncated pure data") {
      // The bytes that are there play; the missing one ends the tape.
      std::vector<uint64_t> want = { leadIn + 50U, 50 };
      for (uint8_t b : std::initializer_list<uint8_t>{ 1, 2 }) {
        for (int j = 0; j < 8; j++)
          addRepeated(want, ((b << j) & 0x80) ? 40 : 20, 2);
      }
      want.push_back(endRun);
      EXPECT_EQ(p.lengths, want) << c.what;
      continue;
    }
    std::vector<uint64_t> want = { leadIn + 50U, 50, endRun };
    EXPECT_EQ(p.lengths, want) << c.what;
  }
}

TEST(TZXTape, InformationBlocksAreSkipped)
{
  TempDir dir;
  Bytes blocks = pureTone(1600, 2);
  append(blocks, std::string("\x5AXTape!\x1a\x01\x14", 10));  // glue
  append(blocks, Bytes{ 0x21, 0x03, 'a', 'b', 'c', 0x22 });   // group
  append(blocks, text("text"));
  append(blocks, Bytes{ 0x31, 0x05, 0x02, 'h', 'i' });  // message
  append(blocks, Bytes{ 0x32, 0x04, 0x00, 0x01, 0x00, 0x01, 'x' });
  append(blocks, Bytes{ 0x33, 0x01, 0x00, 0x01, 0x02 });  // hardware
  append(blocks, Bytes{ 0x35 });                          // custom
  append(blocks, std::string("custom id."));
  le32(blocks, 3);
  append(blocks, std::string("xyz"));
  append(blocks, Bytes{ 0x2A, 0x00, 0x00, 0x00, 0x00 });  // 48K stop
  append(blocks, pureTone(3200, 2));
  Played p = playFile(dir, tzx(blocks));
  std::vector<uint64_t> want = { leadIn + 50U, 50, 100, 100, endRun };
  EXPECT_EQ(p.lengths, want);
}

TEST(TZXTape, PauseStopAndSignalLevelBlocks)
{
  TempDir dir;
  std::string name = dir / "ctl.tzx";
  Bytes blocks = pureTone(1600, 3);
  append(blocks, Bytes{ 0x20, 10, 0 });  // 10 ms pause
  append(blocks, pureTone(1600, 2));
  append(blocks, Bytes{ 0x20, 0, 0 });  // stop the tape
  append(blocks, pureTone(3200, 2));
  append(blocks, Bytes{ 0x2B, 0x01, 0x00, 0x00, 0x00, 0x01 });  // level 1
  append(blocks, pureTone(1600, 1));
  writeFile(name, tzx(blocks));
  Tape_TZX tape(name.c_str(), 1);
  std::vector<SignalRun> runs = playRuns(tape, 10000000U);
  EXPECT_FALSE(tape.getIsPlaybackOn()) << "the stop block stops playback";
  // 10 ms are 10 pulses of 109 samples: the first at the level after the
  // last tone edge (high), the rest silent with the next tone's first pulse.
  std::vector<uint64_t> want = {
    leadIn + 50U, 50, 50, 109, 9U * 109U + 50U, 50
  };
  // The stop is met where the second tone ends: playback stops after the
  // sample that starts the next block.
  want.push_back(1);
  EXPECT_EQ(runLengths(runs), want);
  EXPECT_EQ(runs[3].level, 1);
  std::vector<SignalRun> rest = playRuns(tape, 10000000U);
  // The first sample of the 100-sample pulse was played before the stop;
  // the level block sets 1 where the edge would have gone to 0, so the
  // last tone pulse runs on at 1 after the second one.
  std::vector<uint64_t> wantRest = { 99, 100U + 50U, endRun };
  EXPECT_EQ(runLengths(rest), wantRest);
  EXPECT_EQ(rest[1].level, 1);
}

TEST(TZXTape, DirectRecordingConvertsItsRateWithoutDrift)
{
  TempDir dir;
  // 32 cycles a sample is exactly one sample a bit at 109375 Hz.
  Bytes exact = { 0x15, 32, 0, 0, 0, 4 };
  le24(exact, 2);
  append(exact, Bytes{ 0xF0, 0xA0 });
  append(exact, pureTone(3200, 1));
  Played p = playFile(dir, tzx(exact));
  // Bits 1111 0000 1010, levels set directly (the first bit is not
  // silenced by the pause before it), then the tone's pulse.
  std::vector<uint64_t> want = { leadIn, 4, 4, 1, 1, 1, 1, 100, endRun };
  EXPECT_EQ(p.lengths, want);
  // 79 cycles a sample (44304 Hz): 800 bits of alternating level, starting
  // with a 1, last (phase + 800 x 109375) / 44304 samples together, the
  // remainder of each bit carried on to the next; each bit 2 or 3 samples.
  Bytes slow = { 0x15, 79, 0, 0, 0, 8 };
  le24(slow, 100);
  append(slow, Bytes(100, 0xAA));
  append(slow, pureTone(3200, 1));
  Played q = playFile(dir, tzx(slow));
  ASSERT_EQ(q.lengths.size(), 1U + 800U + 2U);
  EXPECT_EQ(q.lengths[0], leadIn);
  uint64_t total = 0;
  for (size_t i = 1; i <= 800; i++) {
    EXPECT_TRUE(q.lengths[i] == 2 || q.lengths[i] == 3) << i;
    total += q.lengths[i];
  }
  const uint64_t rate = (3500000U + 39U) / 79U;
  EXPECT_EQ(total, (rate / 2U + 800U * tzxRate) / rate);
  EXPECT_EQ(q.lengths[801], 100U);
}

TEST(TZXTape, OnlyRewindingSeeks)
{
  TempDir dir;
  std::string name = dir / "seek.tzx";
  Bytes blocks = pureTone(1600, 4);
  append(blocks, pureData(640, 1280, 8, 0, { 0x96 }));
  writeFile(name, tzx(blocks));
  Tape_TZX tape(name.c_str(), 8);
  std::vector<SignalRun> first = playRuns(tape, 100000000U);
  EXPECT_EQ(first[1].level, 128) << "an 8-bit signal is 128 when high";
  double end = tape.getPosition();
  EXPECT_EQ(end, tape.getLength());
  tape.seek(1.0);
  tape.seekToCuePoint(true, 1.0);
  tape.addCuePoint();
  EXPECT_EQ(tape.getPosition(), end);
  tape.seekToCuePoint(false, 0.0);
  EXPECT_EQ(tape.getPosition(), 0.0);
  EXPECT_EQ(playRuns(tape, 100000000U), first);
  tape.seek(0.0);
  EXPECT_EQ(playRuns(tape, 100000000U), first);
}

TEST(TZXTape, EndNoteNamesTheBlockThatEndsTheTape)
{
  // The note after playing the tape to its end, and after skipping to it
  // without playing: the same block, at its offset in the file.
  Bytes glue2;
  append(glue2, std::string("\x5AXTape!\x1a\x02\x00", 10));
  Bytes loopOfText = loopStart(3);
  append(loopOfText, text("nothing"));
  loopOfText.push_back(0x25);  // at 10 + 3 + 9
  Bytes loopOfTones = loopStart(3);
  append(loopOfTones, pureTone(1600, 2));
  loopOfTones.push_back(0x25);
  Bytes standard = { 0x10, 0x00, 0x00, 0x03, 0x00, 0xFF, 0x01, 0xFE };
  Bytes cutStandard(standard.begin(), standard.end() - 1);
  Bytes cutSequence = { 0x13, 0x03, 0x10, 0x01, 0x10 };
  Bytes tapHeader = { 0x13, 0x00, 0x00 };
  tapHeader.resize(21, 0x00);
  Bytes cutTap = tapHeader;
  append(cutTap, Bytes{ 0x05, 0x00, 0xFF, 0x01 });
  Bytes tapWithHalfLength = tapHeader;
  tapWithHalfLength.push_back(0x05);
  struct Case {
    const char *what;
    Bytes file;
    const char *note;
  };
  const Case cases[] = {
    { "generalised data",
      tzx(Bytes{ 0x12, 0x40, 0x06, 0x02, 0x00, 0x19, 0x00, 0x00, 0x00, 0x00 }),
      "TZX block 0x19 at offset 15: the tape ends here" },
    { "unknown ID", tzx(Bytes{ 0x4B, 0x00, 0x00 }),
      "TZX block 0x4B at offset 10: the tape ends here" },
    { "glue of version 2", tzx(glue2),
      "TZX block 0x5A at offset 10: the tape ends here" },
    { "cut standard block", tzx(cutStandard),
      "TZX block 0x10 at offset 10: the tape ends here" },
    { "cut pulse sequence", tzx(cutSequence),
      "TZX block 0x13 at offset 10: the tape ends here" },
    { "loop of text only", tzx(loopOfText),
      "TZX block 0x25 at offset 22: the tape ends here" },
    { "cut TAP block", cutTap, "TAP block at offset 21: the tape ends here" },
    { "TAP length cut in half", tapWithHalfLength,
      "TAP block at offset 21: the tape ends here" },
    // Tapes that end with their file have no note.
    { "standard block", tzx(standard), "" },
    { "loop of tones", tzx(loopOfTones), "" },
    { "no blocks", tzx(Bytes{ 0x30, 0x00 }), "" },
    { "TAP", tapHeader, "" },
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = dir / "t.tzx";
    writeFile(name, c.file);
    Tape_TZX played(name.c_str(), 1);
    EXPECT_EQ(played.getEndNote(), "");
    playRuns(played, 20000000U);
    EXPECT_EQ(played.getEndNote(), c.note);
    Tape_TZX skipped(name.c_str(), 1);
    skipped.skipToEnd();
    EXPECT_EQ(skipped.getEndNote(), c.note);
    // A rewind forgets the note until the tape ends again.
    skipped.seek(0.0);
    EXPECT_EQ(skipped.getEndNote(), "");
    playRuns(skipped, 20000000U);
    EXPECT_EQ(skipped.getEndNote(), c.note);
  }
}
