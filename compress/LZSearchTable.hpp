#ifndef TAMROVEX_COMPRESS_LZSEARCHTABLE_HPP
#define TAMROVEX_COMPRESS_LZSEARCHTABLE_HPP

// Match search for the block compressor: for every position of a stretch of
// input, the nearest earlier occurrence for each match length.

#include "compress/RadixTree.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vi128Radazuvo {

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
    // The same, for a stretch of a buffer of bufSize bytes (at least
    // startPos + nBytes): the lists are the same, but the search compares
    // strings up to the buffer end, so that with isContinued set it can go
    // on from the previous search, which must have covered this buffer up
    // to startPos (same buf and bufSize, unchanged bytes): the positions
    // before startPos are then not searched again. Throws as the three-
    // argument form, also for a bufSize below startPos + nBytes or at or
    // above 2^31.
    void findMatches(const unsigned char *buf, size_t startPos, size_t nBytes,
                     size_t bufSize, bool isContinued);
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
    // Appends the list of position 'pos' from the first nSteps steps of
    // stepLengths and stepDistances (RadixTree::findAndAddSteps).
    void addMatchSteps_(size_t pos, size_t nSteps);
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
    // What the tree holds: every position of treeBuf (of treeBufSize bytes)
    // below treeEnd within maxOffs of it; treeBuf is null when unknown.
    const unsigned char *treeBuf;
    size_t treeBufSize;
    size_t treeEnd;
    // The steps of the position being searched.
    std::vector<unsigned int> stepLengths;
    std::vector<unsigned int> stepDistances;
    // Per position of a window: equal bytes from there on, capped.
    std::vector<unsigned int> runLengths;
  };

}  // namespace Vi128Radazuvo

#endif  // TAMROVEX_COMPRESS_LZSEARCHTABLE_HPP
