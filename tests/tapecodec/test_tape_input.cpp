// Decoder: CRC, half periods, bit windows, sync search, blocks and chunks,
// fed with exact level sequences.

#include "TapeTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using Tamrovex::TapeInput;
using Tamrovex::updateTapeCRC;

namespace {

  // Feeds the bits of each byte to the CRC lowest bit first, the order in which they are on the
  // tape, starting from 0.
  uint16_t crcOf(const std::string& s)
  {
    uint16_t c = 0;
    // The loop variable is unsigned so that bytes from 0x80 up are not sign-extended before the
    // shift.
    for (unsigned char b : s)
      for (int i = 0; i < 8; i++)
        c = updateTapeCRC(c, (b >> i) & 1);
    return c;
  }

  // The caller owns the returned decoder, and the decoder owns the tape created here, so deleting
  // the decoder frees both.
  TapeInput *inputFor(const SignalBuilder& s)
  {
    return new TapeInput(new ProgrammedTape(s.levels), nullptr);
  }

  // The result is 0 for a correct chunk, 1 for a damaged one and -1 when the signal has ended. A
  // chunk with 1 or -1 can still carry bytes.
  struct Chunk {
    int result;
    unsigned long len;
    bool isHeader;
    std::vector<uint8_t> data;
  };

  // The final -1 entry is kept in the list, so a signal with one chunk gives two entries.
  std::vector<Chunk> readAllChunks(const SignalBuilder& s)
  {
    std::unique_ptr<TapeInput> in(inputFor(s));
    std::vector<Chunk> v;
    // 4096 bytes hold the largest data chunk, 16 blocks of 256.
    std::vector<unsigned char> buf(4096, 0xCC);
    while (true) {
      Chunk c;
      c.result = in->readChunk(buf.data(), c.len, c.isHeader);
      // The bytes are copied before the result is checked, so data read ahead of a cut-off is kept
      // in the -1 entry.
      c.data.assign(buf.begin(), buf.begin() + long(c.len));
      v.push_back(c);
      // The limit of 20 ends the loop should a decoder never report the end of the signal.
      if (c.result < 0 || v.size() > 20)
        break;
    }
    return v;
  }

}  // namespace

TEST(TapeCRC, KnownValues)
{
  EXPECT_EQ(crcOf("abc"), 0x971A);
  EXPECT_EQ(crcOf(std::string(1, '\x01')), 0x9188);
  EXPECT_EQ(crcOf(""), 0x0000);
  // The decoder's running CRC follows the bits it reads.
  SignalBuilder s;
  // There is no count or length byte after the sync bytes: the three letters follow at once and
  // are read directly with readByte.
  s.silence(100)
      .leader(400)
      .period(16)
      .byte(0x00)
      .byte(0x6A)
      .bytes({ 'a', 'b', 'c' })
      .chunkEnd();
  std::unique_ptr<TapeInput> in(inputFor(s));
  // The search has to come first: it measures the leader and consumes the sync with its two bytes,
  // so the next byte read is the letter a.
  ASSERT_TRUE(in->search());
  // Without this reset, bits read during the search could still be in the sum.
  in->resetCRC();
  for (char c : std::string("abc"))
    EXPECT_EQ(in->readByte(), c);
  EXPECT_EQ(in->getCRC(), 0x971A);
  in->resetCRC();
  EXPECT_EQ(in->getCRC(), 0);
}

TEST(TapeInput, HalfPeriodsCountToTheFirstDifferentSample)
{
  // Past the programmed levels the tape plays 0 until 4096 samples after
  // its end, then the signal has ended.
  SignalBuilder s;
  s.half(3, 1).half(2, 0).half(1, 1);
  std::unique_ptr<TapeInput> in(inputFor(s));
  EXPECT_EQ(in->getHalfPeriod(), 1);  // nothing equals the initial -1
  // The first call used up one high sample. This one reads the other two and the first low sample,
  // 3 in all; the next reads one low and one high, which makes 2.
  EXPECT_EQ(in->getHalfPeriod(), 3);
  EXPECT_EQ(in->getHalfPeriod(), 2);
  EXPECT_EQ(in->getHalfPeriod(), 1);
  // The zeros played after the tape never change level, so the count runs into the end of the
  // signal and gives -1. Later calls keep giving it.
  EXPECT_EQ(in->getHalfPeriod(), -1);
  EXPECT_EQ(in->getPeriod(), -1);
  EXPECT_EQ(in->getSample(), -1);
}

TEST(TapeInput, SignalEndsFourThousandSamplesPastTheTape)
{
  SignalBuilder s;
  s.silence(1000);
  std::unique_ptr<TapeInput> in(inputFor(s));
  int n = 0;
  while (in->getSample() >= 0)
    n++;
  EXPECT_EQ(n, 1000 + 4096);
}

TEST(TapeInput, NullTapeAndSilenceEndWithoutChunk)
{
  std::vector<unsigned char> buf(4096, 0xCC);
  // Length and header flag start with wrong values, so the checks below show that readChunk sets
  // them even when it finds nothing.
  unsigned long len = 99;
  bool isHeader = true;
  TapeInput none(nullptr, nullptr);
  EXPECT_EQ(none.getSample(), -1);
  EXPECT_EQ(none.readChunk(buf.data(), len, isHeader), -1);
  EXPECT_EQ(len, 0UL);
  EXPECT_FALSE(isHeader);
  SignalBuilder s;
  s.silence(30000);
  std::unique_ptr<TapeInput> in(inputFor(s));
  len = 99;
  EXPECT_EQ(in->readChunk(buf.data(), len, isHeader), -1);
  EXPECT_EQ(len, 0UL);
  // The buffer was filled with 0xCC, so a zero here shows that it is cleared although no chunk was
  // found.
  EXPECT_EQ(buf[0], 0);
}

TEST(TapeInput, BitsAreReadLeastSignificantFirst)
{
  SignalBuilder s;
  s.silence(100).leader(400).period(16).byte(0x00).byte(0x6A);
  // The leader period is 10 samples, so 8 is a 1 bit (ratio 0.8) and 12 a 0 bit (1.2). The short
  // period comes first and lands in bit 0, giving 0x01.
  for (unsigned p : { 8, 12, 12, 12, 12, 12, 12, 12 })
    s.period(p);
  // With the short period last, the same bits give 0x80.
  for (unsigned p : { 12, 12, 12, 12, 12, 12, 12, 8 })
    s.period(p);
  s.byte(0xA5).leader(5);
  std::unique_ptr<TapeInput> in(inputFor(s));
  ASSERT_TRUE(in->search());
  EXPECT_EQ(in->readByte(), 0x01);
  EXPECT_EQ(in->readByte(), 0x80);
  EXPECT_EQ(in->readByte(), 0xA5);
  // Five periods are too few for the eight bits of a byte. Running out of signal gives -1, not the
  // 256 of a bit with bad timing.
  EXPECT_EQ(in->readByte(), -1);
}

TEST(TapeInput, BitWindowBoundaries)
{
  // A leader of 6-sample halves measures 12; one sync half of 1766 samples
  // then moves the average to exactly 100, so that the periods below give
  // exact ratios. Periods after the sync start with a low half.
  SignalBuilder s;
  s.silence(50);
  for (int i = 0; i < 2000; i++)
    s.half(6, 1).half(6, 0);
  s.half(1766, 1);
  // The high half takes the odd sample, so 95 becomes 47 low and 48 high and the total stays
  // exact.
  auto period = [&s](unsigned n) { s.half(n / 2, 0).half(n - n / 2, 1); };
  // Bit 0 is given by the length of the first period alone; v supplies bits 1 to 7, as 80 samples
  // for a 1 and 120 for a 0.
  auto byteOf = [&](unsigned firstPeriod, unsigned v) {
    period(firstPeriod);
    for (int i = 1; i < 8; i++)
      period((v >> i) & 1 ? 80 : 120);
  };
  // Both sync bytes have bit 0 clear, hence 120 as their first period.
  byteOf(120, 0x00);  // sync bytes at this speed
  byteOf(120, 0x6A);
  // bits: the value the bits decode to, in or out of their windows; the CRC
  // takes them as decoded.
  struct Case {
    unsigned period;
    // 256 lies outside the range of a byte and reports that at least one bit missed its window.
    int expected;
    char bits;
  };
  // Each window edge is tested from both sides: 59 and 60, 95 and 96, 104 and 105, 160 and 161.
  // Between the windows a value is still decided: 100 gives a 1 and 104 a 0.
  const Case cases[] = {
    { 59, 256, 1 },   { 60, 0x01, 1 },
    { 95, 0x01, 1 },  { 96, 256, 1 },  // 0.6 ... 0.95
    { 100, 256, 1 },                   // 1.0: a 1 out of window
    { 104, 256, 0 },  { 105, 0x00, 0 },
    { 160, 0x00, 0 }, { 161, 256, 0 },  // 1.05 ... 1.6
  };
  for (const Case& c : cases)
    byteOf(c.period, 0x00);
  // The last high half ends only when a different level follows, which this low half provides.
  s.half(50, 0);
  std::unique_ptr<TapeInput> in(inputFor(s));
  ASSERT_TRUE(in->search());
  for (const Case& c : cases) {
    // The reset limits the sum to one byte, so at 59 samples it must equal that of 0x01 although
    // the byte itself is reported as 256.
    in->resetCRC();
    EXPECT_EQ(in->readByte(), c.expected) << "period " << c.period;
    EXPECT_EQ(in->getCRC(), crcOf(std::string(1, c.bits)))
        << "period " << c.period;
  }
}

TEST(TapeInput, SyncNeedsSecondByte6A)
{
  SignalBuilder s;
  // A false sync: the second byte is not 0x6A, so the search goes on and
  // finds the chunk after it; the first byte may be anything.
  s.silence(100)
      .leader(300)
      .period(16)
      .byte(0x00)
      .byte(0x6B)
      .byte(0x01)
      .chunkEnd();
  s.leader(300).period(16).byte(0x55).byte(0x6A).byte(0).chunkEnd();
  auto chunks = readAllChunks(s);
  // One chunk and the end of the signal. Had the false sync been accepted, there would be another
  // entry.
  ASSERT_EQ(chunks.size(), 2U);
  EXPECT_EQ(chunks[0].result, 0);
  EXPECT_EQ(chunks[0].len, 0UL);
  EXPECT_FALSE(chunks[0].isHeader);
  EXPECT_EQ(chunks[1].result, -1);
}

TEST(TapeInput, DataChunks)
{
  std::vector<uint8_t> full = patternBytes(256, 1);
  std::vector<uint8_t> four = patternBytes(4096, 2);
  struct Case {
    const char *what;
    SignalBuilder signal;
    int result;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  cases.push_back(
      { "length byte 0 carries 256 bytes", SignalBuilder(), 0, full });
  // One block is announced. A length of 256 does not fit in the length byte and is written as 0.
  cases.back().signal.chunkStart(1).block(full).chunkEnd();
  cases.push_back({ "wrong CRC keeps the bytes", SignalBuilder(), 1, full });
  cases.back().signal.chunkStart(1).block(full, 0x0100).chunkEnd();
  cases.push_back({ "16 full blocks", SignalBuilder(), 0, four });
  cases.back().signal.dataChunk(four);
  cases.push_back({ "count 0 is an empty chunk", SignalBuilder(), 0, {} });
  cases.back().signal.chunkStart(0).chunkEnd();
  cases.push_back({ "count 17 is damaged", SignalBuilder(), 1, {} });
  // More than 16 blocks are not accepted, so the block that follows is not read and the data stays
  // empty.
  cases.back().signal.chunkStart(17).block({ 1, 2 }).chunkEnd();
  cases.push_back({ "count 254 is damaged", SignalBuilder(), 1, {} });
  cases.back().signal.chunkStart(254).chunkEnd();
  cases.push_back(
      { "short block before the last", SignalBuilder(), 1, { 1, 2, 3 } });
  // Only the last block of a chunk may be shorter than 256 bytes. The first of two has 3, so
  // reading stops after it and the 4 is not taken.
  cases.back().signal.chunkStart(2).block({ 1, 2, 3 }).block({ 4 }).chunkEnd();
  cases.push_back(
      { "bad timing inside a block", SignalBuilder(), 1, { 7, 8 } });
  // Four bytes are announced, but after two comes a period of 30 samples, three times the leader's
  // and far above the limit of 1.6. The two complete bytes are kept.
  cases.back()
      .signal.chunkStart(1)
      .byte(4)
      .bytes({ 7, 8 })
      .period(30)
      .leader(20)
      .chunkEnd();
  cases.push_back(
      { "cut off inside a block", SignalBuilder(), -1, { 9, 10, 11 } });
  // 20 bytes are announced and the signal ends after three: the result is -1, yet the three bytes
  // are delivered.
  cases.back().signal.chunkStart(1).byte(20).bytes({ 9, 10, 11 }).half(4, 1);
  for (Case& c : cases) {
    auto chunks = readAllChunks(c.signal);
    ASSERT_GE(chunks.size(), 1U) << c.what;
    EXPECT_EQ(chunks[0].result, c.result) << c.what;
    EXPECT_FALSE(chunks[0].isHeader) << c.what;
    EXPECT_EQ(chunks[0].data, c.data) << c.what;
    // Shows that reading stopped at the end of the signal and not at the limit in readAllChunks.
    EXPECT_EQ(chunks.back().result, -1) << c.what;
  }
}

TEST(TapeInput, HeaderBlockLimits)
{
  struct Case {
    const char *what;
    std::vector<uint8_t> block;
    int result;
    std::string name;
  };
  // A header block is the flags, the name length and the name. The length is passed separately so
  // that it can disagree with the characters that follow.
  auto header = [](uint8_t n, const std::string& name) {
    std::vector<uint8_t> v{ 0xFF, n };
    for (char c : name)
      v.push_back(uint8_t(c));
    return v;
  };
  const std::string n28(28, 'N'), n29(29, 'M'), n40(40, 'K');
  // The name is cut to the smallest of the length byte, the characters present and 28. A block is
  // correct only if its size is the length byte plus 2 and the name has at most 28 characters; 29
  // characters make 31 bytes and are damaged.
  const Case cases[] = {
    { "ordinary", header(3, "ABC"), 0, "ABC" },
    { "empty name", header(0, ""), 0, "" },
    { "28 characters", header(28, n28), 0, n28 },
    { "31 bytes", header(29, n29), 1, n29.substr(0, 28) },
    { "length byte too small", header(2, "ABCDEF"), 1, "AB" },
    { "length byte too large", header(9, "ABC"), 1, "ABC" },
    { "length byte 200", header(200, n40), 1, n40.substr(0, 28) },
    { "only the flags", { 0x00 }, 1, "" },
  };
  for (const Case& c : cases) {
    SignalBuilder s;
    // A count byte of 0xFF marks a header chunk.
    s.chunkStart(0xFF).block(c.block).chunkEnd();
    std::unique_ptr<TapeInput> in(inputFor(s));
    std::vector<unsigned char> buf(4096, 0xCC);
    unsigned long len = 0;
    bool isHeader = false;
    EXPECT_EQ(in->readChunk(buf.data(), len, isHeader), c.result) << c.what;
    EXPECT_TRUE(isHeader) << c.what;
    // The length is that of the block as recorded, even when the name is cut: 40 characters still
    // give 42.
    EXPECT_EQ(len, c.block.size()) << c.what;
    // The length byte in the buffer is limited as well, so a recorded 200 does not reach the
    // caller.
    EXPECT_LE(buf[1], 28) << c.what;
    // The name is read as a C string, so the decoder must put a zero after it; the 0xCC filling
    // would otherwise run on.
    EXPECT_EQ(std::string((const char *) &buf[2]), c.name) << c.what;
  }
}

TEST(TapeInput, ChunksFollowEachOther)
{
  // prevLevel and the sample position carry over; each chunk measures its
  // own leader, here at a different speed for the second one.
  SignalBuilder s;
  s.headerChunk("ONE", 0x00).dataChunk({ 1, 2, 3 });
  // Against this leader of 13 samples, bits of 10 and 16 have ratios of about 0.77 and 1.23.
  // Measured with the earlier leader of 10, the 1 bits would be at 1.0, outside their window.
  s.silence(500).leader(400, 13).period(21);
  auto slowByte = [&s](unsigned v) {
    for (int i = 0; i < 8; i++)
      s.period((v >> i) & 1 ? 10 : 16);
  };
  slowByte(0x00);
  slowByte(0x6A);
  // One block of two bytes is announced here. The length byte is not part of the CRC computed
  // below.
  slowByte(1);
  slowByte(2);
  slowByte(0xAB);
  slowByte(0xCD);
  uint16_t c = 0;
  for (uint8_t b : std::initializer_list<uint8_t>{ 0xAB, 0xCD })
    for (int i = 0; i < 8; i++)
      c = updateTapeCRC(c, (b >> i) & 1);
  // The CRC is stored low byte first.
  slowByte(c & 0xFF);
  slowByte(c >> 8);
  s.leader(20, 13).silence(100);
  auto chunks = readAllChunks(s);
  ASSERT_EQ(chunks.size(), 4U);
  EXPECT_TRUE(chunks[0].isHeader);
  EXPECT_EQ(chunks[0].result, 0);
  EXPECT_EQ(chunks[1].data, std::vector<uint8_t>({ 1, 2, 3 }));
  EXPECT_EQ(chunks[1].result, 0);
  EXPECT_EQ(chunks[2].data, std::vector<uint8_t>({ 0xAB, 0xCD }));
  EXPECT_EQ(chunks[2].result, 0);
  EXPECT_EQ(chunks[3].result, -1);
}

namespace {

  // Silence that sets a cancel flag when it reaches a given sample.
  class CancellingTape : public ProgrammedTape {
   public:
    CancellingTape(size_t length, uint64_t cancelAt, volatile bool& flag)
      : ProgrammedTape(std::vector<uint8_t>(length, 0)),
        cancelAt_(cancelAt),
        flag_(flag)
    {
    }

   protected:
    void runOneSample_() override
    {
      // The flag is set before the sample is played and is shared by reference with FlagProgress,
      // so the decoder sees it at its next query.
      if (tapePosition >= cancelAt_)
        flag_ = true;
      ProgrammedTape::runOneSample_();
    }

   private:
    uint64_t cancelAt_;
    volatile bool& flag_;
  };

  // Asks to cancel once the flag is set.
  class FlagProgress : public Tamrovex::ProgressReporter {
   public:
    explicit FlagProgress(volatile bool& flag)
      : flag_(flag)
    {
    }
    void setProgress(int) override
    {
    }
    bool isCancelRequested() override
    {
      return flag_;
    }

   private:
    volatile bool& flag_;
  };

}  // namespace

TEST(TapeInput, CancelEndsTheSignalWithinSixtyFiveThousandSamples)
{
  // One held level would otherwise be read as a single half period of up
  // to 2^30 samples.
  const struct {
    uint64_t cancelAt;
    uint64_t readUpTo;  // samples read at most
  } cases[] = {
    { 0, 1 },  // set before the first sample
    { 100000, 100000 + 65536 },
    { 131072, 131072 + 65536 },
  };
  for (const auto& c : cases) {
    // In the first case the flag is set before the decoder exists, so the tape's own trigger does
    // not matter there.
    volatile bool flag = (c.cancelAt == 0);
    FlagProgress progress(flag);
    // The silence is far longer than every limit in the table, so the signal cannot end by itself
    // before the cancellation is noticed.
    TapeInput in(new CancellingTape(2000000, c.cancelAt ? c.cancelAt : 1, flag),
                 &progress);
    std::vector<unsigned char> buf(4096);
    unsigned long len = 0;
    bool isHeader = false;
    EXPECT_EQ(in.readChunk(buf.data(), len, isHeader), -1) << c.cancelAt;
    // The result -1 is the same as for a normal end of the signal; isCancelled tells the two
    // apart.
    EXPECT_TRUE(in.isCancelled()) << c.cancelAt;
    // The signal time is in seconds; multiplied by 24000 samples per second it gives the number of
    // samples read.
    EXPECT_LE(in.getSignalTime() * 24000.0, double(c.readUpTo)) << c.cancelAt;
    EXPECT_EQ(in.getSample(), -1);
  }
  // Without the flag set the whole silence is read.
  volatile bool never = false;
  FlagProgress neverCancels(never);
  TapeInput in(new ProgrammedTape(std::vector<uint8_t>(300000, 0)),
               &neverCancels);
  int64_t n = 0;
  while (in.getSample() >= 0)
    n++;
  EXPECT_EQ(n, 300000 + 4096);
  EXPECT_FALSE(in.isCancelled());
}

namespace {

  // Counts its deletions; its seek can be made to fail.
  class CountedTape : public ProgrammedTape {
   public:
    CountedTape(int& deletions_, bool seekThrows_)
      : ProgrammedTape(std::vector<uint8_t>(100, 0)),
        deletions(deletions_),
        seekThrows(seekThrows_)
    {
    }
    ~CountedTape() override
    {
      deletions++;
    }
    // The decoder's constructor calls this, which lets a tape make the construction fail after
    // ownership has passed.
    void seek(double t) override
    {
      if (seekThrows)
        throw std::runtime_error("seek failed");
      ProgrammedTape::seek(t);
    }

   private:
    int& deletions;
    bool seekThrows;
  };

  class FailingProgress : public Tamrovex::ProgressReporter {
   public:
    void setProgress(int) override
    {
      // Thrown when the constructor reports its first progress, the second way for construction to
      // fail.
      throw std::runtime_error("no display");
    }
  };

}  // namespace

TEST(TapeInput, OwnsItsTapeAlsoWhenTheConstructorFails)
{
  const struct {
    bool seekThrows;
    bool progressThrows;
  } cases[] = { { false, false }, { true, false }, { false, true } };
  for (const auto& c : cases) {
    // Declared outside the try block because the tape's destructor still writes to it while an
    // exception is passed on.
    int deletions = 0;
    FailingProgress failing;
    bool threw = false;
    try {
      TapeInput in(new CountedTape(deletions, c.seekThrows),
                   c.progressThrows ? &failing : nullptr);
      // The tape must stay alive as long as the decoder does.
      EXPECT_EQ(deletions, 0);
    }
    catch (const std::runtime_error&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.seekThrows || c.progressThrows);
    // Zero deletions would be a leak and two a double delete, whether or not the constructor
    // threw.
    EXPECT_EQ(deletions, 1) << c.seekThrows << c.progressThrows;
  }
}
