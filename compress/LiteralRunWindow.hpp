#ifndef TAMROVEX_COMPRESS_LITERALRUNWINDOW_HPP
#define TAMROVEX_COMPRESS_LITERALRUNWINDOW_HPP

// The cheapest literal run at each position of the block compressor's
// backward parse, found without trying every run length. A run of len
// bytes (17 ... 272) from position i costs 8 * len + 17 bits plus the rest
// of the block from i + len, so the best run ends at the position q in
// i + 17 ... i + 272 (cut at the block end) with the smallest key
// 8 * q + bitCount(q), then the smallest offset sum from q; on equal keys
// and sums the longest run wins, as trying the runs from the shortest up
// and keeping the last of equal ones would. The window slides down with i;
// a queue of the positions that can still win, keys rising from its front,
// gives the best in constant time on average.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tamrovex {

  class LiteralRunWindow {
   public:
    static const size_t minRun = 17;
    static const size_t maxRun = 272;
    // Positions nBytes down to 0 of a block, with the parse's tables of the
    // cost of the rest from each position; offsSumTable may be null (ties
    // then go to the longer run alone).
    void reset(size_t nBytes_, const size_t *bitCountTable_,
               const unsigned int *offsSumTable_)
    {
      nBytes = nBytes_;
      bitCountTable = bitCountTable_;
      offsSumTable = offsSumTable_;
      queue.resize(ringMask + 1);
      head = 0;
      tail = 0;
      nextPush = nBytes + 1;
    }
    // The length of the best run from position i (at least 17 bytes before
    // the block end). Queries go from the block end down, and the costs
    // from i + 17 on must be final. Consecutive queries share the work; a
    // query far below the one before starts the queue afresh, so that
    // positions that ask for no run cost nothing.
    inline size_t bestRunAt(size_t i)
    {
      size_t lo = i + minRun;
      size_t hi = (i + maxRun < nBytes ? i + maxRun : nBytes);
      if (nextPush > hi + 1) {
        head = 0;
        tail = 0;
        nextPush = hi + 1;
      }
      for (; nextPush > lo; nextPush--)
        push_(uint32_t(nextPush - 1));
      while (queue[head & ringMask] > hi)
        head++;
      return queue[head & ringMask] - i;
    }

   private:
    // The ring holds a window of 256 positions and the one that enters.
    static const size_t ringMask = 511;
    // Enters position q, below every position in the queue, after dropping
    // those it beats.
    inline void push_(uint32_t q)
    {
      while (tail > head && isWorse_(queue[(tail - 1) & ringMask], q))
        tail--;
      queue[tail++ & ringMask] = q;
    }
    // Whether position a (later than b) loses to b in every window that
    // holds both, as b stays in the window longer: a larger key, or an
    // equal key with a larger offset sum.
    inline bool isWorse_(uint32_t a, uint32_t b) const
    {
      size_t ka = bitCountTable[a] + 8 * size_t(a);
      size_t kb = bitCountTable[b] + 8 * size_t(b);
      if (ka != kb || !offsSumTable)
        return ka > kb;
      return offsSumTable[a] > offsSumTable[b];
    }
    size_t nBytes = 0;
    const size_t *bitCountTable = nullptr;
    const unsigned int *offsSumTable = nullptr;
    // Positions that can still win, in a ring: the live ones are at head
    // ... tail - 1 (modulo its size), each position entering
    // once; every position from nextPush up to the window top has entered.
    std::vector<uint32_t> queue;
    size_t head = 0;
    size_t tail = 0;
    size_t nextPush = 0;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_COMPRESS_LITERALRUNWINDOW_HPP
