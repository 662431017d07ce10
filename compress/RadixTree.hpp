#ifndef TAMROVEX_COMPRESS_RADIXTREE_HPP
#define TAMROVEX_COMPRESS_RADIXTREE_HPP

// The strings that start at the positions of an input buffer, kept so that
// a lookup finds the nearest earlier occurrence of every prefix of a string
// at once (the design's radix tree; the name is fixed by it).
//
// Lengths 1 and 2 come from tables of the last position of each byte and of
// each byte pair. Longer strings live in binary search trees, one per hash
// of their first three bytes, ordered by the bytes of the strings and, from
// the root down, by recency: a new string becomes the root of its tree and
// the old tree is split around it (the binary-tree match finder of
// libdeflate and zstd, without a depth limit). For any length L the nearest
// earlier string that shares L bytes with the one looked up lies on the
// path of that lookup: the strings sharing L bytes form one stretch of the
// order, and the most recent of a stretch is an ancestor of every other
// place in it. So the walk down the path, which meets ever older strings,
// finds the nearest occurrence of each length the first time it reaches
// that length. A string equal to an older one in all its bytes replaces it,
// which keeps runs and repeated blocks at one step per position.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vi128Radazuvo {

  class RadixTree {
   public:
    // 'capacity' is a hint for the number of words of node storage (two
    // per position). With a maxDistance, lookups and additions never go
    // farther back than that, and the nodes live in a ring of the next
    // power of two above it, so that positions may be added without end;
    // without one (0) every position added since clear() has its node.
    RadixTree(size_t capacity = 0x4000, size_t maxDistance = 0);
    virtual ~RadixTree();
    // Adds the string of 'len' bytes at buf + pos. Positions must be added in
    // increasing order, all from the same buffer, and each string must be
    // min(F, E - pos) bytes long for the same F and E (a fixed maximum, and
    // the end of the data) since clear(): an older string is then never
    // shorter, and as long only at F, so the nodes need not keep lengths.
    void addString(const unsigned char *buf, size_t pos, size_t len);
    // Looks up the string of at most 'maxLen' bytes at buf + pos: for every
    // length L it matches, nearestOffs[L] becomes the distance - 1 to the
    // nearest earlier position added, if that distance is at most maxOffs
    // (longer lengths can only be farther). Other elements are left as
    // they are. Returns the longest length found within maxOffs. maxLen
    // must not exceed the length that addString would be given for pos.
    size_t findMatches(unsigned int *nearestOffs, const unsigned char *buf,
                       size_t pos, size_t maxLen, size_t maxOffs) const;
    // findMatches() followed by addString() of the same string, in one walk.
    // Strings farther back than maxOffs are dropped from the trees on the
    // way: later lookups with the same or a smaller maxOffs cannot reach
    // them either. The lengths reported stop at maxReportLen (at most len;
    // by default len), while the string added keeps all its len bytes.
    size_t findAndAddString(unsigned int *nearestOffs, const unsigned char *buf,
                            size_t pos, size_t len, size_t maxOffs,
                            size_t maxReportLen = size_t(-1));
    // findAndAddString() with the result as steps: the nearest distance
    // changes only at a few lengths, so for i = 0 ... n - 1 (n returned)
    // the lengths above stepLengths[i - 1] (0 for i = 0) up to
    // stepLengths[i] have their nearest earlier occurrence stepDistances[i]
    // bytes back; both increase with i. Each array needs room for
    // min(len, maxReportLen) entries.
    size_t findAndAddSteps(unsigned int *stepLengths,
                           unsigned int *stepDistances,
                           const unsigned char *buf, size_t pos, size_t len,
                           size_t maxOffs, size_t maxReportLen);
    // Forgets all strings; keeps the storage.
    void clear();

   private:
    static constexpr uint32_t noPosition = 0xFFFFFFFFU;
    static constexpr size_t hashBits = 16;
    // Makes room for the node of 'pos' and records its length.
    void allocNode(size_t pos, size_t len);
    // Lengths 1 and 2 from the last-position tables; returns the longest
    // found within maxOffs.
    size_t findShort_(unsigned int *nearestOffs, const unsigned char *s,
                      size_t pos, size_t len, size_t maxOffs) const;
    void addShort_(const unsigned char *s, size_t pos, size_t len);
    // Starts fetching the root of the tree of the string at buf + pos (at
    // least three bytes).
    void prefetchRoot_(const unsigned char *buf, size_t pos) const;
    // The walk that inserts pos as the root of its tree; with nearestOffs
    // it also reports the lengths it meets (see findAndAddString).
    // With stepLengths, the lengths go there as steps (findAndAddSteps),
    // from *nSteps on, instead.
    size_t insert_(unsigned int *nearestOffs, const unsigned char *buf,
                   size_t pos, size_t len, size_t maxOffs, size_t maxReportLen,
                   unsigned int *stepLengths = nullptr,
                   unsigned int *stepDistances = nullptr,
                   size_t *nSteps = nullptr);
    static inline size_t hash3(const unsigned char *s)
    {
      uint32_t v = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
      return size_t((v * 0x9E3779B1U) >> (32 - hashBits));
    }
    inline size_t nodeIndex_(uint32_t pos) const
    {
      return size_t(pos - basePos) & ringMask;
    }
    inline uint32_t *children_(uint32_t pos)
    {
      return &nodes[nodeIndex_(pos) * 2];
    }
    inline const uint32_t *children_(uint32_t pos) const
    {
      return &nodes[nodeIndex_(pos) * 2];
    }
    // The farthest distance a walk may go: maxDistance, or all of the
    // strings without one.
    inline size_t reach_(size_t maxOffs) const
    {
      return (maxOffs < maxDistance ? maxOffs : maxDistance);
    }
    // Per position from basePos (modulo the ring): left child and right
    // child (noPosition for none).
    std::vector<uint32_t> nodes;
    size_t fullLen;      // the length of the first string added
    size_t maxDistance;  // size_t(-1) without a ring
    size_t ringMask;     // size_t(-1) without a ring
    size_t basePos;
    bool isEmpty;
    std::vector<uint32_t> roots;     // per hash of three bytes
    std::vector<uint32_t> lastPos1;  // per byte
    std::vector<uint32_t> lastPos2;  // per byte pair
  };

}  // namespace Vi128Radazuvo

#endif  // TAMROVEX_COMPRESS_RADIXTREE_HPP
