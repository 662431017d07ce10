#ifndef TAMROVEX_FUZZ_COMPRESS_REFERENCE_RADIXTREE_HPP
#define TAMROVEX_FUZZ_COMPRESS_REFERENCE_RADIXTREE_HPP

// Frozen reference copy of compress/RadixTree.hpp (commit c6cedbb), the oracle
// of the compressor's reference checks
// (tests/compress/test_reference_compressor.cpp,
// fuzz/compress/fuzz_compress_reference.cpp). Only the namespace
// (TamrovexReference) and the include paths differ from that copy; it is
// part of no library of the programs. Change it only to follow an intended
// change of the compressor's output.

// A compressed trie of the strings that start at the positions of an input
// buffer. Every node remembers the most recent position whose string passed
// through it, so a lookup finds the nearest earlier occurrence of every
// prefix of a string at once.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TamrovexReference {

  class RadixTree {
   public:
    // 'capacity' is a hint for the number of words of node storage.
    RadixTree(size_t capacity = 0x4000);
    virtual ~RadixTree();
    // Adds the string of 'len' bytes at buf + pos, and makes pos the most
    // recent position of every node on its path. Positions must be added in
    // increasing order.
    void addString(const unsigned char *buf, size_t pos, size_t len);
    // Looks up the string of at most 'maxLen' bytes at buf + pos: for every
    // length L it matches, nearestOffs[L] becomes the distance - 1 to the
    // nearest earlier position added, if that distance is at most maxOffs
    // (longer lengths can only be farther). Other elements are left as
    // they are. Returns the longest length found within maxOffs.
    size_t findMatches(unsigned int *nearestOffs, const unsigned char *buf,
                       size_t pos, size_t maxLen, size_t maxOffs) const;
    // findMatches() followed by addString() of the same string, in one walk.
    size_t findAndAddString(unsigned int *nearestOffs, const unsigned char *buf,
                            size_t pos, size_t len, size_t maxOffs);
    // Forgets all strings; keeps the storage.
    void clear();

   private:
    // Node storage: two words per node, the most recent position and the
    // string depth at the end of the node's edge. Node 0 is the root.
    size_t allocNode(uint32_t pos, uint32_t depth);
    uint32_t findChild_(uint32_t node, unsigned char c) const;
    void setChild_(uint32_t node, unsigned char c, uint32_t child);
    void growChildTable_();
    std::vector<uint32_t> buf_;
    size_t nodeCnt;
    // Open-addressed child links: pairs of key (node << 8 | first byte) + 1
    // and child node; key 0 is a free entry.
    std::vector<uint32_t> childTable;
    size_t childCnt;
    size_t childMask;
  };

}  // namespace TamrovexReference

#endif  // TAMROVEX_FUZZ_COMPRESS_REFERENCE_RADIXTREE_HPP
