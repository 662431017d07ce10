#ifndef TAMROVEX_COMPRESS_PARSERANGEMINIMUM_HPP
#define TAMROVEX_COMPRESS_PARSERANGEMINIMUM_HPP

// The cheapest position of a stretch of the block compressor's parse, for
// the backward parse of Compressor_M2: each position gets a key (the bit
// count of the rest of the block from there, then the sum of the offsets
// used) once it is final, and a query asks for the position of the smallest
// key in a stretch of at most 127 positions above the one being decided
// (the parse asks for lengths 3 ... 128, at most 126 of them),
// the smaller position on equal keys. Within one length slot every length
// of a match costs the same bits, so this answers all the lengths of that
// slot at once, with the winner that trying them one by one from the
// longest down would keep.
//
// Positions are added from the end of the block down. For each position q
// and k = 0 ... 6 the table keeps the winner of q ... q + 2^k - 1 (cut at
// the block end), built from two winners of the level below; a query takes
// the better of two overlapping stretches of the largest such length. Both
// read only rows at most 128 positions above the one added last, so the
// rows live in a ring of 256 (16 KiB, which stays in the first-level
// cache, where rows for the whole block would stream megabytes). A
// winner is one 64-bit word: the bit count (below 2^23), the offset sum
// (below 2^32) and the winner's distance from q (below 128), in that order
// from the top, so that the smaller word is the winner, ties included. The
// bit count of a block's rest stays below 2^23: the literals alone cost at
// most 9 bits a byte, and a match taken without comparison (longer than
// 128 at offset 1) adds at most 8215 bits for 129 bytes or more.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tamrovex {

  class ParseRangeMinimum {
   public:
    ParseRangeMinimum()
      : end(0)
    {
    }
    // Prepares positions 0 ... nPositions - 1, all unset.
    void reset(size_t nPositions)
    {
      end = nPositions;
      winners.resize(ringRows * rowWords);
    }
    // Sets the key of position q; every position above q (below the end)
    // must already be set. Always inlined: called once a position in the
    // parse loops, where a call would cost more than its work.
    __attribute__((always_inline)) inline void add(size_t q, size_t bitCount,
                                                   uint32_t offsSum)
    {
      uint64_t w = (uint64_t(bitCount) << 39) | (uint64_t(offsSum) << 7);
      uint64_t *row = row_(q);
      row[0] = w;
      if (q + (size_t(1) << (levelCount - 2)) < end) {
        // Every level has its upper half: the same steps without the
        // check, unrolled.
        w = better_(w, row_(q + 1)[0] + 1);
        row[1] = w;
        w = better_(w, row_(q + 2)[1] + 2);
        row[2] = w;
        w = better_(w, row_(q + 4)[2] + 4);
        row[3] = w;
        w = better_(w, row_(q + 8)[3] + 8);
        row[4] = w;
        w = better_(w, row_(q + 16)[4] + 16);
        row[5] = w;
        w = better_(w, row_(q + 32)[5] + 32);
        row[6] = w;
        return;
      }
      for (size_t k = 1; k < levelCount; k++) {
        size_t step = size_t(1) << (k - 1);
        if (q + step < end) {
          // The upper half's winner, its distance counted from q.
          uint64_t b = row_(q + step)[k - 1] + step;
          w = (b < w ? b : w);
        }
        row[k] = w;
      }
    }
    // The position of the smallest key in lo ... hi (hi - lo < 127), the
    // smallest such position when several have it.
    inline size_t find(size_t lo, size_t hi) const
    {
      size_t n = hi - lo + 1;
      size_t k = size_t(63 - __builtin_clzll(uint64_t(n)));
      size_t h = hi + 1 - (size_t(1) << k);
      uint64_t a = row_(lo)[k];
      uint64_t b = row_(h)[k] + (h - lo);
      return lo + size_t((b < a ? b : a) & 0x7F);
    }

   private:
    static const size_t levelCount = 7;
    // Words a row takes: the levels and one unused, a power of two for the
    // index arithmetic.
    static const size_t rowWords = 8;
    static const size_t ringRows = 256;
    inline uint64_t *row_(size_t q)
    {
      return &winners[(q & (ringRows - 1)) * rowWords];
    }
    inline const uint64_t *row_(size_t q) const
    {
      return &winners[(q & (ringRows - 1)) * rowWords];
    }
    static inline uint64_t better_(uint64_t a, uint64_t b)
    {
      return (b < a ? b : a);
    }
    size_t end;
    // Per position of the ring, the winners of its eight levels.
    std::vector<uint64_t> winners;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_COMPRESS_PARSERANGEMINIMUM_HPP
