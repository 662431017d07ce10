/*
 * Keeps a path-compressed trie over the strings of one buffer and finds, for each matched prefix
 * length, the nearest earlier occurrence. Nodes store a position and a depth but no bytes; edges
 * are read back from the buffer, so every call until clear() needs the same unchanged buffer.
 * Walks start at node 0, choose an edge by its first byte through a hash table and compare the
 * rest with commonLength(). Distances are unsigned differences, hence the need for increasing
 * positions.
 */
#include "fuzz/compress/reference/RadixTree.hpp"

#include <algorithm>
#include <cstring>

namespace TamrovexReference {

  static inline size_t hashChild(uint32_t key)
  {
    return size_t((key * 0x9E3779B1U) >> 7);
  }

  // Index of the first difference of a and b in from ... to - 1, or to.
  static inline size_t commonLength(const unsigned char *a,
                                    const unsigned char *b, size_t from,
                                    size_t to)
  {
    while (from + 8 <= to) {
      uint64_t x, y;
      std::memcpy(&x, a + from, 8);
      std::memcpy(&y, b + from, 8);
      // With little-endian loads, the lowest set bit of x ^ y lies in the first differing byte:
      // bit 18 gives 18 >> 3 = 2, so two more bytes match.
      if (x != y)
        return from + size_t(__builtin_ctzll(x ^ y) >> 3);
      from += 8;
    }
    while (from < to && a[from] == b[from])
      from++;
    return from;
  }

  RadixTree::RadixTree(size_t capacity)
    : nodeCnt(0),
      childCnt(0),
      childMask(0)
  {
    buf_.reserve(std::max(capacity, size_t(0x4000)));
    // An entry takes two words, so 0x8000 words make 0x4000 entries and the mask 0x3FFF. The entry
    // count must stay a power of two.
    childTable.assign(0x8000, 0);
    childMask = 0x3FFF;
    clear();
  }

  RadixTree::~RadixTree()
  {
  }

  void RadixTree::clear()
  {
    buf_.clear();
    nodeCnt = 0;
    if (childCnt > 0)
      std::fill(childTable.begin(), childTable.end(), 0U);
    childCnt = 0;
    // The root has to be the first node, as walks start at 0. It is never a child, so findChild_()
    // can return 0 for no link.
    allocNode(0, 0);
  }

  size_t RadixTree::allocNode(uint32_t pos, uint32_t depth)
  {
    // Grows by a quarter, rounded up to a multiple of 0x4000 words: a full 0x4000 becomes 0x8000.
    if (buf_.size() + 2 > buf_.capacity())
      buf_.reserve(((buf_.size() + buf_.size() / 4) | 0x3FFF) + 1);
    buf_.push_back(pos);
    buf_.push_back(depth);
    return nodeCnt++;
  }

  inline uint32_t RadixTree::findChild_(uint32_t node, unsigned char c) const
  {
    uint32_t key = ((node << 8) | c) + 1;
    size_t i = hashChild(key) & childMask;
    const uint32_t *t = childTable.data();
    while (true) {
      uint32_t k = t[i * 2];
      if (k == key)
        return t[i * 2 + 1];
      if (k == 0)
        return 0;
      i = (i + 1) & childMask;
    }
  }

  void RadixTree::setChild_(uint32_t node, unsigned char c, uint32_t child)
  {
    uint32_t key = ((node << 8) | c) + 1;
    size_t i = hashChild(key) & childMask;
    while (true) {
      uint32_t k = childTable[i * 2];
      if (k == key) {
        childTable[i * 2 + 1] = child;
        return;
      }
      if (k == 0)
        break;
      i = (i + 1) & childMask;
    }
    childTable[i * 2] = key;
    childTable[i * 2 + 1] = child;
    // Growing at half full leaves free entries, on which the probe loops end. With mask 0x3FFF,
    // the 8192nd link triggers it.
    if (++childCnt * 2 > childMask)
      growChildTable_();
  }

  void RadixTree::growChildTable_()
  {
    std::vector<uint32_t> old(childTable.size() * 2, 0U);
    old.swap(childTable);
    childMask = childTable.size() / 2 - 1;
    for (size_t j = 0; j < old.size(); j += 2) {
      uint32_t key = old[j];
      if (!key)
        continue;
      // The wider mask moves home entries, so each link is inserted anew. Keys are unique, so
      // finding a free entry is enough.
      size_t i = hashChild(key) & childMask;
      while (childTable[i * 2] != 0)
        i = (i + 1) & childMask;
      childTable[i * 2] = key;
      childTable[i * 2 + 1] = old[j + 1];
    }
  }

  void RadixTree::addString(const unsigned char *buf, size_t pos, size_t len)
  {
    const unsigned char *s = buf + pos;
    uint32_t node = 0;
    size_t depth = 0;
    while (depth < len) {
      unsigned char c = s[depth];
      uint32_t child = findChild_(node, c);
      if (!child) {
        uint32_t leaf = uint32_t(allocNode(uint32_t(pos), uint32_t(len)));
        setChild_(node, c, leaf);
        return;
      }
      size_t childDepth = buf_[child * 2 + 1];
      const unsigned char *t = buf + buf_[child * 2];
      // The link's key already matched the byte at depth, so comparing starts one later.
      size_t l = commonLength(s, t, depth + 1, std::min(childDepth, len));
      if (l < childDepth) {
        // The string leaves (or ends inside) the child's edge: split it.
        uint32_t mid = uint32_t(allocNode(uint32_t(pos), uint32_t(l)));
        // With abcd at 0 as node 1, adding abxy at 10 gives l = 2: node 2 (10, 2) takes over link
        // a, node 1 moves below it on c and keeps position 0, and node 3 (10, 4) goes on x.
        setChild_(node, c, mid);
        setChild_(mid, t[l], child);
        // If l equals len, the string ends at mid and needs no leaf.
        if (l < len) {
          uint32_t leaf = uint32_t(allocNode(uint32_t(pos), uint32_t(len)));
          setChild_(mid, s[l], leaf);
        }
        return;
      }
      buf_[child * 2] = uint32_t(pos);
      node = child;
      depth = childDepth;
    }
  }

  size_t RadixTree::findMatches(unsigned int *nearestOffs,
                                const unsigned char *buf, size_t pos,
                                size_t maxLen, size_t maxOffs) const
  {
    const unsigned char *s = buf + pos;
    uint32_t node = 0;
    size_t depth = 0;
    while (depth < maxLen) {
      uint32_t child = findChild_(node, s[depth]);
      if (!child)
        break;
      size_t d = pos - buf_[child * 2];
      if (d > maxOffs)
        break;
      size_t childDepth = buf_[child * 2 + 1];
      const unsigned char *t = buf + buf_[child * 2];
      size_t l = commonLength(s, t, depth + 1, std::min(childDepth, maxLen));
      // All lengths on this edge share one position. Distance 1 is stored as 0; element 0 is never
      // written, so a full match needs maxLen + 1 elements.
      for (size_t i = depth + 1; i <= l; i++)
        nearestOffs[i] = (unsigned int) (d - 1);
      depth = l;
      if (l < childDepth)
        break;
      node = child;
    }
    return depth;
  }

  size_t RadixTree::findAndAddString(unsigned int *nearestOffs,
                                     const unsigned char *buf, size_t pos,
                                     size_t len, size_t maxOffs)
  {
    const unsigned char *s = buf + pos;
    uint32_t node = 0;
    size_t depth = 0;
    size_t found = 0;
    bool isSearching = true;
    while (depth < len) {
      unsigned char c = s[depth];
      uint32_t child = findChild_(node, c);
      if (!child) {
        uint32_t leaf = uint32_t(allocNode(uint32_t(pos), uint32_t(len)));
        setChild_(node, c, leaf);
        return found;
      }
      size_t childDepth = buf_[child * 2 + 1];
      const unsigned char *t = buf + buf_[child * 2];
      size_t l = commonLength(s, t, depth + 1, std::min(childDepth, len));
      if (isSearching) {
        // Deeper nodes hold older positions: once too far, always too far.
        size_t d = pos - buf_[child * 2];
        if (d <= maxOffs) {
          for (size_t i = depth + 1; i <= l; i++)
            nearestOffs[i] = (unsigned int) (d - 1);
          found = l;
        }
        else {
          // Only the search ends here. The walk goes on to add the string, and found keeps the
          // last length within range.
          isSearching = false;
        }
      }
      if (l < childDepth) {
        uint32_t mid = uint32_t(allocNode(uint32_t(pos), uint32_t(l)));
        setChild_(node, c, mid);
        setChild_(mid, t[l], child);
        if (l < len) {
          uint32_t leaf = uint32_t(allocNode(uint32_t(pos), uint32_t(len)));
          setChild_(mid, s[l], leaf);
        }
        return found;
      }
      // Must come after d is computed: with pos already stored, d would be 0 and d - 1 would wrap.
      buf_[child * 2] = uint32_t(pos);
      node = child;
      depth = childDepth;
    }
    return found;
  }

}  // namespace TamrovexReference
