// The decoder's trace: compact period storage and its look-ups.

#include "tapecodec/TapeTrace.hpp"

#include <algorithm>

namespace Tamrovex {

  // Stores the periods of a decoded signal compactly and answers look-ups by period index or by
  // sample. Each period is one code, its class in the low two bits and its length above them;
  // lengths too large for a code sit in a side list sorted by index. Start places are kept only at
  // anchors, so any other start is the nearest earlier anchor plus the lengths between. Filling
  // begins with start_, which empties the trace, and ends with finish_, which sets the signal's
  // end and trims the storage.
  static const uint64_t noSample = ~uint64_t(0);

  TapeDecoderTrace::TapeDecoderTrace()
    : signalEnd(0U),
      nextStart(noSample)
  {
  }

  void TapeDecoderTrace::clear()
  {
    clock = TapeSignalClock();
    signalEnd = 0U;
    chunks.clear();
    blocks.clear();
    lostLeaders.clear();
    codes.clear();
    anchors.clear();
    longPeriods.clear();
    nextStart = noSample;
  }

  void TapeDecoderTrace::start_(const TapeSignalClock& c)
  {
    clear();
    clock = c;
  }

  void TapeDecoderTrace::finish_(uint64_t endSample)
  {
    signalEnd = endSample;
    // Growth by doubling leaves up to half of each vector unused.
    chunks.shrink_to_fit();
    blocks.shrink_to_fit();
    lostLeaders.shrink_to_fit();
    codes.shrink_to_fit();
    anchors.shrink_to_fit();
    longPeriods.shrink_to_fit();
  }

  const TapeSignalClock& TapeDecoderTrace::getClock() const
  {
    return clock;
  }

  uint64_t TapeDecoderTrace::getSignalEnd() const
  {
    return signalEnd;
  }

  const std::vector<TapeTraceChunk>& TapeDecoderTrace::getChunks() const
  {
    return chunks;
  }

  const std::vector<TapeTraceBlock>& TapeDecoderTrace::getBlocks() const
  {
    return blocks;
  }

  const std::vector<TapeTraceLeader>& TapeDecoderTrace::getLostLeaders() const
  {
    return lostLeaders;
  }

  size_t TapeDecoderTrace::getPeriodCount() const
  {
    return codes.size();
  }

  TapePeriodClass TapeDecoderTrace::getPeriodClass(size_t i) const
  {
    return TapePeriodClass(codes[i] & 3U);
  }

  // A length field of longPeriodCode or more is an escape: the real length is in longPeriods,
  // which must hold an entry for this index, as the search result is used unchecked.
  uint64_t TapeDecoderTrace::getPeriodLength(size_t i) const
  {
    uint64_t n = codes[i] >> 2;
    if (n < longPeriodCode)
      return n;
    auto it = std::lower_bound(
        longPeriods.begin(), longPeriods.end(), i,
        [](const LongPeriod& p, size_t index) { return p.index < index; });
    return it->length;
  }

  uint64_t TapeDecoderTrace::getPeriodStart(size_t i) const
  {
    // The anchor at or before i: every period from it on follows on.
    auto it = std::upper_bound(
        anchors.begin(), anchors.end(), i,
        [](size_t index, const Anchor& a) { return index < a.index; });
    // Needs an anchor at or before i. With an anchor at period 100, sample 5000, and lengths 20
    // and 22, period 102 starts at 5042.
    --it;
    uint64_t start = it->startSample;
    for (size_t j = it->index; j < i; j++)
      start += getPeriodLength(j);
    return start;
  }

  size_t TapeDecoderTrace::findPeriod(uint64_t s) const
  {
    // The last anchor that starts at or before s; the periods before it
    // all end by its start.
    auto it = std::upper_bound(anchors.begin(), anchors.end(), s,
                               [](uint64_t sample, const Anchor& a) {
                                 return sample < a.startSample;
                               });
    if (it == anchors.begin())
      return 0U;
    --it;
    size_t end = (it + 1 == anchors.end() ? codes.size() : (it + 1)->index);
    uint64_t periodEnd = it->startSample;
    for (size_t i = it->index; i < end; i++) {
      periodEnd += getPeriodLength(i);
      // A period's end is exclusive: with lengths 20 and 20 from sample 1000, sample 1020 belongs
      // to the second.
      if (periodEnd > s)
        return i;
    }
    // In a gap after this anchor's run the answer is the next anchor's period, or the period count
    // after the last run.
    return end;
  }

  int TapeDecoderTrace::getByte(size_t firstPeriod) const
  {
    const size_t n = TapeFormat::bitsPerByte;
    // Testing firstPeriod first keeps the unsigned subtraction from wrapping.
    if (firstPeriod > codes.size() || codes.size() - firstPeriod < n)
      return -1;
    int value = 0;
    bool isOutOfWindow = false;
    for (size_t i = 0; i < n; i++) {
      TapePeriodClass c = getPeriodClass(firstPeriod + i);
      // The first period gives the lowest bit.
      value |= tapePeriodBit(c) << i;
      isOutOfWindow = isOutOfWindow || !isTapePeriodInWindow(c);
    }
    // 256 lies outside the byte range, so it cannot be mistaken for a value read.
    return (isOutOfWindow ? 256 : value);
  }

  size_t TapeDecoderTrace::getMemoryBytes() const
  {
    return sizeof(*this) + chunks.capacity() * sizeof(TapeTraceChunk)
           + blocks.capacity() * sizeof(TapeTraceBlock)
           + lostLeaders.capacity() * sizeof(TapeTraceLeader)
           + codes.capacity() * sizeof(uint16_t)
           + anchors.capacity() * sizeof(Anchor)
           + longPeriods.capacity() * sizeof(LongPeriod);
  }

  void TapeDecoderTrace::dropPeriodsFrom_(size_t n)
  {
    if (n >= codes.size())
      return;
    codes.resize(n);
    // Both lists are in index order, so stale entries are all at the back.
    while (!anchors.empty() && anchors.back().index >= n)
      anchors.pop_back();
    while (!longPeriods.empty() && longPeriods.back().index >= n)
      longPeriods.pop_back();
    nextStart = noSample;
  }

  size_t TapeDecoderTrace::firstOutOfWindow_(size_t n) const
  {
    size_t first = (codes.size() > n ? codes.size() - n : 0U);
    for (size_t i = first; i < codes.size(); i++) {
      if (codes[i] & 2U)
        return i;
    }
    // Without a hit this is the start of the last n periods, the same answer as when that period
    // itself is the hit.
    return first;
  }

}  // namespace Tamrovex
