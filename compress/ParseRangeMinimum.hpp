#ifndef TAMROVEX_COMPRESS_PARSERANGEMINIMUM_HPP
#define TAMROVEX_COMPRESS_PARSERANGEMINIMUM_HPP

// The cheapest position of a stretch of the block compressor's parse, for
// the backward parse of Compressor_M2: each position gets a key (the bit
// count of the rest of the block from there, then the sum of the offsets
// used, as one 64-bit value) once it is final, and a query asks for the
// position of the smallest key in a stretch of at most 128 positions above
// the one being decided, the smaller position on equal keys. Within one
// length slot every length of a match costs the same bits, so this answers
// all the lengths of that slot at once, with the winner that trying them
// one by one from the longest down would keep.
//
// Positions are added from the end of the block down. For each position q
// and k = 1 ... 7 the table keeps the winner of q ... q + 2^k - 1 (cut at
// the block end), built from two winners of the level below; a query takes
// the better of two overlapping stretches of the largest such length.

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
      keys.resize(nPositions);
      for (size_t k = 1; k < levelCount; k++)
        winners[k].resize(nPositions);
    }
    // Sets the key of position q; every position above q (below the end)
    // must already be set.
    inline void add(size_t q, uint64_t key)
    {
      keys[q] = key;
      // The winner so far lies below h, the other one at or above it, so
      // an equal key keeps the winner so far.
      uint32_t w = uint32_t(q);
      for (size_t k = 1; k < levelCount; k++) {
        size_t h = q + (size_t(1) << (k - 1));
        if (h < end) {
          uint32_t b = (k == 1 ? uint32_t(h) : winners[k - 1][h]);
          if (keys[b] < keys[w])
            w = b;
        }
        winners[k][q] = w;
      }
    }
    // The position of the smallest key in lo ... hi (hi - lo < 128), the
    // smallest such position when several have it.
    inline size_t find(size_t lo, size_t hi) const
    {
      size_t n = hi - lo + 1;
      if (n == 1)
        return lo;
      size_t k = size_t(63 - __builtin_clzll(uint64_t(n)));
      size_t h = hi + 1 - (size_t(1) << k);
      uint32_t a = winners[k][lo];
      uint32_t b = winners[k][h];
      return (keys[b] < keys[a] || (keys[b] == keys[a] && b < a)) ? b : a;
    }

   private:
    static const size_t levelCount = 8;
    size_t end;
    std::vector<uint64_t> keys;
    // winners[k][q] for k >= 1; level 0 is the position itself.
    std::vector<uint32_t> winners[levelCount];
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_COMPRESS_PARSERANGEMINIMUM_HPP
