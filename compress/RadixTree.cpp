#include "compress/RadixTree.hpp"

#include <algorithm>
#include <cstring>

namespace Vi128Radazuvo {

  static inline size_t hashChild(uint32_t key)
  {
    return size_t((key * 0x9E3779B1U) >> 7);
  }

  RadixTree::RadixTree(size_t capacity)
    : nodeCnt(0),
      childCnt(0),
      childMask(0)
  {
    buf_.reserve(std::max(capacity, size_t(0x4000)));
    childKeys.assign(0x4000, 0);
    childValues.assign(0x4000, 0);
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
    std::fill(childKeys.begin(), childKeys.end(), 0U);
    childCnt = 0;
    allocNode(0, 0);
  }

  size_t RadixTree::allocNode(uint32_t pos, uint32_t depth)
  {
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
    while (true) {
      uint32_t k = childKeys[i];
      if (k == key)
        return childValues[i];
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
      uint32_t k = childKeys[i];
      if (k == key) {
        childValues[i] = child;
        return;
      }
      if (k == 0)
        break;
      i = (i + 1) & childMask;
    }
    childKeys[i] = key;
    childValues[i] = child;
    if (++childCnt * 2 > childMask)
      growChildTable_();
  }

  void RadixTree::growChildTable_()
  {
    std::vector<uint32_t> oldKeys(childKeys.size() * 2, 0U);
    std::vector<uint32_t> oldValues(childValues.size() * 2, 0U);
    oldKeys.swap(childKeys);
    oldValues.swap(childValues);
    childMask = childKeys.size() - 1;
    for (size_t j = 0; j < oldKeys.size(); j++) {
      uint32_t key = oldKeys[j];
      if (!key)
        continue;
      size_t i = hashChild(key) & childMask;
      while (childKeys[i] != 0)
        i = (i + 1) & childMask;
      childKeys[i] = key;
      childValues[i] = oldValues[j];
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
      size_t end = std::min(childDepth, len);
      size_t l = depth + 1;
      while (l < end && s[l] == t[l])
        l++;
      if (l < childDepth) {
        // The string leaves (or ends inside) the child's edge: split it.
        uint32_t mid = uint32_t(allocNode(uint32_t(pos), uint32_t(l)));
        setChild_(node, c, mid);
        setChild_(mid, t[l], child);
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
      size_t end = std::min(childDepth, maxLen);
      size_t l = depth + 1;
      while (l < end && s[l] == t[l])
        l++;
      for (size_t i = depth + 1; i <= l; i++)
        nearestOffs[i] = (unsigned int) (d - 1);
      depth = l;
      if (l < childDepth)
        break;
      node = child;
    }
    return depth;
  }

}       // namespace Vi128Radazuvo
