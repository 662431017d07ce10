#ifndef TAMROVEX_TAPECODEC_TAPETRACE_HPP
#define TAMROVEX_TAPECODEC_TAPETRACE_HPP

#include "tapecodec/TapeFormat.hpp"
#include "tapecodec/TapeSignal.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tamrovex {

  // The decoder's reading of a signal, filled by a TapeInput that it is
  // attached to (TapeInput::setTrace, TapeReadHooks): where each chunk's
  // leader, sync, bit periods, blocks and end lie, how each period was
  // classified, each block's CRC, and where a chunk failed; and the leader
  // tone that gave no chunk. Described in doc/tape-signal.md ("The
  // decoder's trace").
  //
  // Positions are samples of the decoder's signal (see TapeSignal.hpp):
  // a unit covers the samples the decoder read for it, [start, end). A half
  // period ends with the first sample of the next level, so a unit starts
  // one sample after the edge that began it. getClock() turns them into
  // seconds, imageSeconds() into the places `tape list` prints.
  //
  // The periods kept are those the decoder read as bits: the periods of
  // each chunk, from the byte 00 after its sync on, and those of readByte
  // and readBlock calls made outside readChunk. The periods of a sync
  // attempt whose bytes 00 6A failed are dropped again: in noise the
  // search makes many of those.

  // A stretch of leader tone, as the decoder's leader tracker follows it
  // in blocks of 32 half periods (doc/tape-signal.md, "Chunks that went
  // missing").
  struct TapeTraceLeader {
    uint64_t startSample;  // first sample of its first block of tone
    uint64_t endSample;    // one past its last block of tone
    // For a chunk's leader, the leader period the decoder measured before
    // the sync (TapeInput::getChunkLeaderPeriod, in samples); for tone that
    // gave no chunk, the mean period of its blocks.
    double periodSamples;
    double periods;  // periods of tone counted in it
  };

  enum class TapeBlockResult : uint8_t {
    correct,
    crcMismatch,  // every byte in its window, the CRC read differs
    damagedByte,  // a period out of its window in one of its bytes
    signalEnded   // the signal ended inside it
  };

  struct TapeTraceBlock {
    uint64_t startSample;  // first sample of its length byte
    uint64_t endSample;    // one past the last sample read for it
    size_t firstPeriod;    // the first period of its length byte
    // The length byte as read: 0 ... 255 (0: 256 bytes), 256 out of window,
    // -1 not read (the signal ended).
    int lengthByte;
    unsigned bytesStored;  // data bytes stored, also of a damaged block
    // The CRC of its data bytes, -1 when they were not all read; the CRC as
    // read (low byte first), -1 when its two bytes were not both read.
    int crcComputed;
    int crcRead;
    TapeBlockResult result;
  };

  enum class TapeChunkFailure : uint8_t {
    none,             // read correctly
    signalEnded,      // the signal ended inside it (result -1)
    damagedByte,      // the count byte had a period out of its window
    badCount,         // count 17 ... 254
    blockFailed,      // its last block failed: see that block's result
    shortBlock,       // a block before its last held fewer than 256 bytes
    badHeaderLength,  // a header block not of 2 ... 30 bytes or not N + 2
  };

  struct TapeTraceChunk {
    uint64_t searchStart;  // where the search that found it began
    // The tone that ran up to its sync; when none did (a sync that noise
    // imitated), both ends at the sync's start and no periods.
    TapeTraceLeader leader;
    uint64_t syncStart;  // the sync's two half periods
    // One past the sync: the place TapeInput::getChunkStartTime and the
    // file list give for the chunk.
    uint64_t syncEnd;
    uint64_t endSample;  // where reading it stopped (getChunkEndTime)
    // The average the bits were judged against (samples); the sync's own
    // halves raise it by about 3 % above leader.periodSamples.
    double referencePeriod;
    // Its periods, from the first of the byte 00 after the sync on: bytes
    // are periods 8i ... 8i + 7 of these (the last may be cut off).
    size_t firstPeriod;
    size_t periodCount;
    size_t firstBlock;
    size_t blockCount;
    // The count byte: 0 ... 255, 256 out of window, -1 not read.
    int countByte;
    int result;  // readChunk's: 0, 1 or -1
    bool isHeader;
    TapeChunkFailure failure;
    // The period where the failure shows: the first period out of window
    // of the damaged byte, the first of the CRC of a CRC mismatch, of the
    // count byte, or of the length byte of a short or wrong-sized block;
    // one past its last period when the signal ended.
    size_t failurePeriod;
  };

  // The trace itself (see the top of this header). Filled only by the
  // decoder it is attached to; read by anyone afterwards.
  class TapeDecoderTrace {
   public:
    TapeDecoderTrace();
    // Empties the trace (also done when it is attached to a decoder).
    void clear();

    // The clock of the signal traced (set when attached).
    const TapeSignalClock& getClock() const;
    // One past the last sample the decoder read, once its signal has ended;
    // 0 before.
    uint64_t getSignalEnd() const;

    // The chunks found, in signal order (readChunk calls that found a
    // sync and its bytes 00 6A).
    const std::vector<TapeTraceChunk>& getChunks() const;
    // Every block read, in signal order (also by readBlock calls outside a
    // chunk).
    const std::vector<TapeTraceBlock>& getBlocks() const;
    // Leader tone of at least TapeInput::minLostLeaderPeriods periods that
    // gave no chunk (TapeInput::getLostLeaders), in signal order.
    const std::vector<TapeTraceLeader>& getLostLeaders() const;

    // Every bit period read in a chunk (and by readByte calls outside one),
    // in signal order; index i < getPeriodCount().
    size_t getPeriodCount() const;
    TapePeriodClass getPeriodClass(size_t i) const;
    uint64_t getPeriodLength(size_t i) const;
    // First sample of period i; costs up to 1023 additions.
    uint64_t getPeriodStart(size_t i) const;
    // The first period that ends after sample s (getPeriodCount() when
    // none does): binary search, then a walk of at most 1024 periods.
    size_t findPeriod(uint64_t s) const;
    // The byte made of periods first ... first + 7: 0 ... 255, 256 when one
    // of them was out of its window, -1 when fewer than 8 follow.
    int getByte(size_t firstPeriod) const;

    // Bytes held (vectors' capacities): 2 per period and 16 per 1024 of
    // them, 48 per block, 128 per chunk, 32 per stretch of lost tone.
    size_t getMemoryBytes() const;

   private:
    friend class TapeInput;

    // A period's length and class in 16 bits: the length in the upper 14
    // (longPeriodCode there means: see longPeriods), the class in the low 2.
    static const uint32_t longPeriodCode = 0x3FFFU;
    // A new anchor (the start sample of a period) at least every this many
    // periods, and wherever a period does not start where the last ended.
    static const size_t anchorInterval = 1024U;
    struct Anchor {
      size_t index;
      uint64_t startSample;
    };
    struct LongPeriod {
      size_t index;
      uint64_t length;
    };

    // The decoder's side.
    void start_(const TapeSignalClock& c);
    inline void addPeriod_(uint64_t start, uint64_t length, TapePeriodClass c)
    {
      size_t i = codes.size();
      if (start != nextStart || (i & (anchorInterval - 1U)) == 0U)
        anchors.push_back(Anchor{ i, start });
      nextStart = start + length;
      if (length < longPeriodCode) {
        codes.push_back(uint16_t((length << 2) | uint64_t(c)));
        return;
      }
      codes.push_back(uint16_t((longPeriodCode << 2) | uint32_t(c)));
      longPeriods.push_back(LongPeriod{ i, length });
    }
    // Drops the periods from index n on (a sync attempt that failed).
    void dropPeriodsFrom_(size_t n);
    // The first period out of window among the last n (up to 8), or the
    // first of them when none is.
    size_t firstOutOfWindow_(size_t n) const;
    void finish_(uint64_t endSample);

    TapeSignalClock clock;
    uint64_t signalEnd;
    std::vector<TapeTraceChunk> chunks;
    std::vector<TapeTraceBlock> blocks;
    std::vector<TapeTraceLeader> lostLeaders;
    std::vector<uint16_t> codes;
    std::vector<Anchor> anchors;
    std::vector<LongPeriod> longPeriods;
    uint64_t nextStart;  // where a period that follows on would start
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPETRACE_HPP
