#ifndef TAMROVEX_FUZZ_COMPRESS_REFERENCE_LZSEARCHTABLE_HPP
#define TAMROVEX_FUZZ_COMPRESS_REFERENCE_LZSEARCHTABLE_HPP

// Frozen reference copy of compress/LZSearchTable.hpp (commit c6cedbb), the
// oracle of the compressor's reference checks
// (tests/compress/test_reference_compressor.cpp,
// fuzz/compress/fuzz_compress_reference.cpp). Only the namespace
// (TamrovexReference) and the include paths differ from that copy; it is
// part of no library of the programs. Change it only to follow an intended
// change of the compressor's output.

// Match search for the block compressor: for every position of a stretch of
// input, the nearest earlier occurrence for each match length.

#include "fuzz/compress/reference/RadixTree.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TamrovexReference {

  class LZSearchTable {
   public:
    // Throws "LZSearchTable::LZSearchTable(): invalid length or offset range"
    // unless 1 <= minLength <= maxLength < 1024, maxSequenceLength >=
    // maxLength, 1 <= maxOffs <= 0x3FFFFF, maxOffs2 > 0 (if minLength <= 2)
    // and maxOffs1 <= maxOffs2 (if minLength <= 1).
    LZSearchTable(size_t minLength_, size_t maxLength_,
                  size_t maxSequenceLength_, size_t maxOffs1_, size_t maxOffs2_,
                  size_t maxOffs_);
    virtual ~LZSearchTable();
    // Searches positions startPos ... startPos + nBytes - 1 of buf; bytes
    // before startPos (up to maxOffs of them) are history that matches may
    // copy from, and no match reaches past startPos + nBytes.
    void findMatches(const unsigned char *buf, size_t startPos, size_t nBytes);
    // The match list of position 'pos' (relative to startPos). With
    // maxSequenceLength >= 1024: the longest length L0, then (D0 << 10),
    // then (Dk << 10 | Lk) for shorter matches at strictly smaller offsets,
    // then 0. Otherwise the first entry is (D0 << 10 | L0). An empty list is
    // the single word 0.
    inline const unsigned int *getMatches(size_t pos) const
    {
      return &(matchTable.front()) + matchTableIndex[pos];
    }

   protected:
    // Appends the list of position 'pos' from nearestOffs[L] (distance - 1,
    // or maxOffs for none), from maxLen down to minLength, keeping only
    // strictly closer offsets; every element read is reset to maxOffs.
    void addMatches(size_t pos, unsigned int *nearestOffs, size_t maxLen);

   private:
    void extendLongMatches_();
    size_t minLength;
    size_t maxLength;
    size_t maxSequenceLength;
    size_t maxOffs1;
    size_t maxOffs2;
    size_t maxOffs;
    std::vector<unsigned int> matchTableIndex;
    std::vector<unsigned int> matchTable;
    RadixTree radixTree;
    // Per position of a window: equal bytes from there on, capped.
    std::vector<unsigned int> runLengths;
  };

}  // namespace TamrovexReference

#endif  // TAMROVEX_FUZZ_COMPRESS_REFERENCE_LZSEARCHTABLE_HPP
