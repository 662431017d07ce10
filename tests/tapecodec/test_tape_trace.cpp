// The decoder's trace and its sample observer, on exact level sequences:
// where every leader, sync, period, byte, block and chunk lies and how it
// was read, and every sample seen once.

#include "TapeTestSupport.hpp"
#include "tapecodec/TapeTrace.hpp"

#include "tests/support/KeepingObserver.hpp"

#include <gtest/gtest.h>

#include <memory>

using Tamrovex::TapeBlockResult;
using Tamrovex::TapeChunkFailure;
using Tamrovex::TapeDecoderTrace;
using Tamrovex::TapeInput;
using Tamrovex::TapePeriodClass;
using Tamrovex::TapeTraceBlock;
using Tamrovex::TapeTraceChunk;

namespace {

  using TestSignals::KeepingObserver;

  // A unit that starts at sample p of the levels is read by the decoder
  // from sample p + 1 on: a half period ends with the first sample of the
  // next level.
  const uint64_t readOffset = 1;

  struct ExpectedPeriod {
    uint64_t start;
    uint64_t length;
    TapePeriodClass cls;
  };

  // A SignalBuilder that notes each bit period it writes as the decoder
  // will trace it (against a leader of 10 samples, bits of 8 and 12).
  struct TracedSignal {
    SignalBuilder s;
    std::vector<ExpectedPeriod> periods;

    uint64_t here() const
    {
      return s.levels.size() + readOffset;
    }
    void period(unsigned n, TapePeriodClass c)
    {
      periods.push_back(ExpectedPeriod{ here(), n, c });
      s.period(n);
    }
    void byte(unsigned v)
    {
      for (int i = 0; i < 8; i++) {
        bool one = ((v >> i) & 1) != 0;
        period(one ? 8 : 12,
               one ? TapePeriodClass::bit1 : TapePeriodClass::bit0);
      }
    }
    void bytes(const std::vector<uint8_t>& v)
    {
      for (uint8_t b : v)
        byte(b);
    }
  };

  uint16_t crcOf(const std::vector<uint8_t>& data)
  {
    uint16_t c = 0;
    for (uint8_t b : data)
      for (int i = 0; i < 8; i++)
        c = Tamrovex::updateTapeCRC(c, (b >> i) & 1);
    return c;
  }

  // Reads every chunk of the levels with a trace attached.
  std::vector<int> traceAll(const std::vector<uint8_t>& levels,
                            TapeDecoderTrace& trace)
  {
    TapeInput in(new ProgrammedTape(levels), nullptr);
    in.setTrace(&trace);
    std::vector<unsigned char> buf(4096);
    std::vector<int> results;
    while (results.size() < 20) {
      unsigned long len = 0;
      bool isHeader = false;
      results.push_back(in.readChunk(buf.data(), len, isHeader));
      if (results.back() < 0)
        break;
    }
    return results;
  }

  void expectPeriods(const TapeDecoderTrace& t, size_t first,
                     const std::vector<ExpectedPeriod>& e)
  {
    ASSERT_GE(t.getPeriodCount(), first + e.size());
    for (size_t i = 0; i < e.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(t.getPeriodStart(first + i), e[i].start);
      EXPECT_EQ(t.getPeriodLength(first + i), e[i].length);
      EXPECT_EQ(t.getPeriodClass(first + i), e[i].cls);
      EXPECT_EQ(t.findPeriod(e[i].start), first + i);
      EXPECT_EQ(t.findPeriod(e[i].start + e[i].length - 1), first + i);
    }
  }

}  // namespace

TEST(TapeTrace, OneBlockChunkGivesItsExactRecords)
{
  TracedSignal t;
  t.s.silence(200).leader(400);
  const uint64_t syncStart = t.here();
  t.s.period(16);
  const uint64_t syncEnd = t.here();
  t.bytes({ 0x00, 0x6A, 0x01 });
  const std::vector<uint8_t> data = { 0x41, 0x42, 0x43 };
  const uint64_t blockStart = t.here();
  t.byte(uint8_t(data.size()));
  t.bytes(data);
  const uint16_t crc = crcOf(data);
  t.byte(crc & 0xFF);
  t.byte(crc >> 8);
  const uint64_t chunkEnd = t.here();
  t.s.chunkEnd();

  TapeDecoderTrace trace;
  EXPECT_EQ(traceAll(t.s.levels, trace), std::vector<int>({ 0, -1 }));
  EXPECT_EQ(trace.getClock().sampleRate, 24000L);
  EXPECT_EQ(trace.getClock().delaySamples, 0U);
  EXPECT_EQ(trace.getSignalEnd(), t.s.levels.size() + 4096U);
  EXPECT_TRUE(trace.getLostLeaders().empty());

  ASSERT_EQ(trace.getChunks().size(), 1U);
  const TapeTraceChunk& c = trace.getChunks()[0];
  EXPECT_EQ(c.searchStart, 0U);
  // The leader tracker takes tone in blocks of 32 half periods from the
  // start of the search: the first block holds the half period of one
  // sample, the silence and 30 halves of the leader, so the tone starts
  // with leader half 30 (sample 200 + 150 + 1). The sync's halves fall in
  // block 25, not complete when the sync is found: the tone ends with
  // block 24, leader half 797. 24 blocks of 16 periods.
  EXPECT_EQ(c.leader.startSample, 200U + 150U + readOffset);
  EXPECT_EQ(c.leader.endSample, 200U + 798U * 5U + readOffset);
  EXPECT_DOUBLE_EQ(c.leader.periods, 384.0);
  EXPECT_NEAR(c.leader.periodSamples, 10.0, 1e-6);
  // The two sync halves of 8 raise the average: 10 * 0.975 + 8 * 0.05,
  // twice.
  EXPECT_NEAR(c.referencePeriod, (10.0 * 0.975 + 0.4) * 0.975 + 0.4, 1e-6);
  EXPECT_EQ(c.syncStart, syncStart);
  EXPECT_EQ(c.syncEnd, syncEnd);
  EXPECT_EQ(c.endSample, chunkEnd);
  EXPECT_EQ(c.countByte, 1);
  EXPECT_EQ(c.result, 0);
  EXPECT_FALSE(c.isHeader);
  EXPECT_EQ(c.failure, TapeChunkFailure::none);
  EXPECT_EQ(c.firstPeriod, 0U);
  EXPECT_EQ(c.periodCount, t.periods.size());
  EXPECT_EQ(c.firstBlock, 0U);
  EXPECT_EQ(c.blockCount, 1U);
  // Only the chunk's periods are kept: the leader's half periods are not
  // bit periods.
  EXPECT_EQ(trace.getPeriodCount(), t.periods.size());
  expectPeriods(trace, 0, t.periods);
  EXPECT_EQ(trace.findPeriod(0), 0U);
  EXPECT_EQ(trace.findPeriod(chunkEnd), trace.getPeriodCount());

  const std::vector<int> bytes = { 0x00, 0x6A, 0x01,       0x03,    0x41,
                                   0x42, 0x43, crc & 0xFF, crc >> 8 };
  for (size_t i = 0; i < bytes.size(); i++)
    EXPECT_EQ(trace.getByte(c.firstPeriod + 8 * i), bytes[i]) << i;
  EXPECT_EQ(trace.getByte(c.firstPeriod + 8 * bytes.size()), -1);

  ASSERT_EQ(trace.getBlocks().size(), 1U);
  const TapeTraceBlock& b = trace.getBlocks()[0];
  EXPECT_EQ(b.startSample, blockStart);
  EXPECT_EQ(b.endSample, chunkEnd);
  EXPECT_EQ(b.firstPeriod, 24U);
  EXPECT_EQ(b.lengthByte, 3);
  EXPECT_EQ(b.bytesStored, 3U);
  EXPECT_EQ(b.crcComputed, crc);
  EXPECT_EQ(b.crcRead, int(crc));
  EXPECT_EQ(b.result, TapeBlockResult::correct);
}

TEST(TapeTrace, EachFailureIsRecordedWhereItShows)
{
  // One data chunk of two blocks (3 and 2 bytes, or 256 and 2), spoilt in
  // one way per case. failureAt is the period where the failure must show,
  // counted from the chunk's first period (-1: one past its last).
  enum Damage {
    none,
    periodOutOfWindow,  // a period of 10 samples in the second data byte
    crcSpoilt,          // the first block's CRC
    countTooLarge,      // count 17
    countOutOfWindow,   // a period of 10 in the count byte
    firstBlockShort,    // the first block holds 3 bytes, not 256
    endsInsideBlock,    // the levels end within the first block
  };
  const struct {
    Damage damage;
    int result;
    TapeChunkFailure failure;
    long failureAt;
    TapeBlockResult lastBlock;
    size_t blocks;
  } cases[] = {
    { none, 0, TapeChunkFailure::none, -1, TapeBlockResult::correct, 2 },
    { periodOutOfWindow, 1, TapeChunkFailure::blockFailed, 8 * 5 + 3,
      TapeBlockResult::damagedByte, 1 },
    { crcSpoilt, 1, TapeChunkFailure::blockFailed, 8 * 7,
      TapeBlockResult::crcMismatch, 1 },
    { countTooLarge, 1, TapeChunkFailure::badCount, 16,
      TapeBlockResult::correct, 0 },
    { countOutOfWindow, 1, TapeChunkFailure::damagedByte, 16 + 1,
      TapeBlockResult::correct, 0 },
    { firstBlockShort, 1, TapeChunkFailure::shortBlock, 24,
      TapeBlockResult::correct, 1 },
    { endsInsideBlock, -1, TapeChunkFailure::signalEnded, -1,
      TapeBlockResult::signalEnded, 1 },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.damage));
    TracedSignal t;
    t.s.silence(200).leader(400).period(16);
    t.bytes({ 0x00, 0x6A });
    if (c.damage == countTooLarge)
      t.byte(17);
    else if (c.damage == countOutOfWindow) {
      // 2 = bits 0 1 0 ...: the second period (a 1) is 10 samples long.
      t.period(12, TapePeriodClass::bit0);
      t.period(10, TapePeriodClass::bit1OutOfWindow);
      for (int i = 0; i < 6; i++)
        t.period(12, TapePeriodClass::bit0);
    }
    else
      t.byte(2);
    std::vector<uint8_t> first = { 0x41, 0x42, 0x43 };
    if (c.damage != firstBlockShort && c.damage != periodOutOfWindow
        && c.damage != crcSpoilt && c.damage != endsInsideBlock)
      first.assign(256, 0x5A);
    t.byte(uint8_t(first.size()));
    if (c.damage == periodOutOfWindow) {
      // 0x42 = 0 1 0 0 0 0 1 0: its fourth period, a 0, comes at 10
      // samples (a ratio of 0.97: a 1, out of window).
      t.byte(0x41);
      t.period(12, TapePeriodClass::bit0);
      t.period(8, TapePeriodClass::bit1);
      t.period(12, TapePeriodClass::bit0);
      t.period(10, TapePeriodClass::bit1OutOfWindow);
      t.period(12, TapePeriodClass::bit0);
      t.period(12, TapePeriodClass::bit0);
      t.period(8, TapePeriodClass::bit1);
      t.period(12, TapePeriodClass::bit0);
      t.byte(0x43);
    }
    else
      t.bytes(first);
    // Without the rest, the low half of the last data period runs into the
    // end of the signal: that period is not read.
    if (c.damage != endsInsideBlock) {
      uint16_t crc = crcOf(first) ^ (c.damage == crcSpoilt ? 0x0100 : 0);
      t.byte(crc & 0xFF);
      t.byte(crc >> 8);
      t.s.block({ 0x11, 0x22 });
      t.s.chunkEnd();
    }

    TapeDecoderTrace trace;
    traceAll(t.s.levels, trace);
    ASSERT_GE(trace.getChunks().size(), 1U);
    const TapeTraceChunk& k = trace.getChunks()[0];
    EXPECT_EQ(k.result, c.result);
    EXPECT_EQ(k.failure, c.failure);
    size_t end = k.firstPeriod + k.periodCount;
    EXPECT_EQ(k.failurePeriod,
              c.failureAt < 0 ? end : k.firstPeriod + size_t(c.failureAt));
    EXPECT_EQ(k.blockCount, c.blocks);
    // The periods up to where the chunk stopped are those written.
    size_t n = std::min(k.periodCount, t.periods.size());
    t.periods.resize(n);
    expectPeriods(trace, k.firstPeriod, t.periods);
    if (c.blocks > 0) {
      const TapeTraceBlock& b = trace.getBlocks()[k.firstBlock + c.blocks - 1];
      EXPECT_EQ(b.result, c.lastBlock);
      EXPECT_EQ(b.endSample, k.endSample);
    }
    if (c.damage == crcSpoilt) {
      const TapeTraceBlock& b = trace.getBlocks()[k.firstBlock];
      EXPECT_EQ(b.crcComputed, crcOf(first));
      EXPECT_EQ(b.crcRead, crcOf(first) ^ 0x0100);
      EXPECT_EQ(b.bytesStored, 3U);
    }
    if (c.damage == periodOutOfWindow) {
      const TapeTraceBlock& b = trace.getBlocks()[k.firstBlock];
      EXPECT_EQ(trace.getByte(k.firstPeriod + 8 * 5), 256);
      EXPECT_EQ(b.bytesStored, 1U);
      EXPECT_EQ(b.crcComputed, -1);
      EXPECT_EQ(b.crcRead, -1);
      // The chunk stopped after the damaged byte.
      EXPECT_EQ(k.periodCount, 8U * 6U);
      EXPECT_EQ(k.endSample,
                trace.getPeriodStart(end - 1) + trace.getPeriodLength(end - 1));
    }
  }
}

TEST(TapeTrace, FailedSyncAttemptsAreDroppedAndLostToneIsKept)
{
  TracedSignal t;
  // Tone that gives no chunk: more than 1200 periods, then more silence
  // than the tracker bridges (960 periods).
  t.s.silence(200).leader(1500);
  const uint64_t toneEnd = t.here();
  t.s.silence(12000).leader(400).period(16);
  // A sync attempt whose second byte is not 6A: its periods are dropped.
  t.s.byte(0x00).byte(0x55).leader(400).period(16);
  const uint64_t syncEnd = t.here();
  t.bytes({ 0x00, 0x6A, 0xFF });
  // A header block whose name length (5) does not fit its 4 bytes.
  const std::vector<uint8_t> header = { 0x00, 0x05, 'A', 'B' };
  t.byte(4);
  t.bytes(header);
  uint16_t crc = crcOf(header);
  t.byte(crc & 0xFF);
  t.byte(crc >> 8);
  t.s.chunkEnd();

  TapeDecoderTrace trace;
  TapeInput in(new ProgrammedTape(t.s.levels), nullptr);
  in.setTrace(&trace);
  std::vector<unsigned char> buf(4096);
  unsigned long len = 0;
  bool isHeader = false;
  EXPECT_EQ(in.readChunk(buf.data(), len, isHeader), 1);
  ASSERT_EQ(in.getLostLeaders().size(), 1U);
  ASSERT_EQ(trace.getLostLeaders().size(), 1U);
  const Tamrovex::TapeTraceLeader& lost = trace.getLostLeaders()[0];
  // The same stretch the decoder reports in seconds.
  EXPECT_DOUBLE_EQ(double(lost.startSample) / 24000.0,
                   in.getLostLeaders()[0].startTime);
  EXPECT_DOUBLE_EQ(double(lost.endSample) / 24000.0,
                   in.getLostLeaders()[0].endTime);
  EXPECT_DOUBLE_EQ(lost.periods, in.getLostLeaders()[0].periods);
  EXPECT_NEAR(lost.periodSamples, 10.0, 1e-9);
  EXPECT_LE(lost.endSample, toneEnd);
  EXPECT_GT(lost.endSample, toneEnd - 32U * 5U);

  ASSERT_EQ(trace.getChunks().size(), 1U);
  const TapeTraceChunk& c = trace.getChunks()[0];
  EXPECT_EQ(c.syncEnd, syncEnd);
  EXPECT_TRUE(c.isHeader);
  EXPECT_EQ(c.countByte, 0xFF);
  EXPECT_EQ(c.failure, TapeChunkFailure::badHeaderLength);
  EXPECT_EQ(c.failurePeriod, 24U);
  EXPECT_EQ(c.firstPeriod, 0U);
  EXPECT_EQ(trace.getPeriodCount(), t.periods.size());
  expectPeriods(trace, 0, t.periods);
  ASSERT_EQ(trace.getBlocks().size(), 1U);
  EXPECT_EQ(trace.getBlocks()[0].result, TapeBlockResult::correct);
}

namespace {

  class CancelAtSecondCheck : public Tamrovex::ProgressReporter {
   public:
    int checks = 0;
    void setProgress(int) override
    {
    }
    bool isCancelRequested() override
    {
      return ++checks >= 2;
    }
  };

}  // namespace

TEST(TapeSampleObserver, SeesEverySampleOnce)
{
  // Not a multiple of the batch size; the signal runs 4096 samples past
  // the levels, at level 0.
  std::vector<uint8_t> levels(70001);
  for (size_t i = 0; i < levels.size(); i++)
    levels[i] = uint8_t((i / 7 + i / 1000) & 1);
  const struct {
    bool cancel;
    uint64_t attachAt;
    uint64_t end;
  } cases[] = {
    { false, 0, 70001 + 4096 },
    { false, 1234, 70001 + 4096 },
    // The progress reporter is asked at sample 0 and at 65536.
    { true, 0, 65536 },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attachAt);
    CancelAtSecondCheck progress;
    TapeInput in(new ProgrammedTape(levels), c.cancel ? &progress : nullptr);
    for (uint64_t i = 0; i < c.attachAt; i++)
      in.getSample();
    KeepingObserver o;
    in.setSampleObserver(&o);
    EXPECT_EQ(o.begins, 1);
    EXPECT_EQ(o.firstSample, c.attachAt);
    EXPECT_EQ(o.clock.sampleRate, 24000L);
    std::vector<unsigned char> buf(4096);
    unsigned long len = 0;
    bool isHeader = false;
    while (in.readChunk(buf.data(), len, isHeader) >= 0) {
    }
    EXPECT_EQ(in.getSample(), -1);
    EXPECT_EQ(o.ends, 1);
    EXPECT_EQ(o.endSample, c.end);
    EXPECT_TRUE(o.inOrder);
    EXPECT_LE(o.largestBatch, 4096U);
    ASSERT_EQ(o.levels.size(), c.end - c.attachAt);
    for (uint64_t i = c.attachAt; i < c.end; i++) {
      uint8_t expected = (i < levels.size() ? levels[i] : 0);
      ASSERT_EQ(o.levels[i - c.attachAt], expected) << i;
      // Without a sound file the value is the level.
      ASSERT_EQ(o.values[i - c.attachAt], float(expected)) << i;
    }
  }
}
