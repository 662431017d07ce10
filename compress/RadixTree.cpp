#include "compress/RadixTree.hpp"

#include <algorithm>
#include <cstring>

namespace Vi128Radazuvo {

  // Index of the first difference of a and b in from ... to - 1, or to.
  static inline size_t commonLength(const unsigned char *a,
                                    const unsigned char *b, size_t from,
                                    size_t to)
  {
    while (from + 8 <= to) {
      uint64_t x, y;
      std::memcpy(&x, a + from, 8);
      std::memcpy(&y, b + from, 8);
      // On a little-endian machine the lowest set bit of x ^ y lies in the first differing byte: a
      // difference starting at the third byte gives a bit number from 16 to 23, and >> 3 makes it
      // 2.
      if (x != y)
        return from + size_t(__builtin_ctzll(x ^ y) >> 3);
      from += 8;
    }
    while (from < to && a[from] == b[from])
      from++;
    return from;
  }

  RadixTree::RadixTree(size_t capacity, size_t maxDistance_)
    : fullLen(0),
      maxDistance(size_t(-1)),
      ringMask(size_t(-1)),
      basePos(0),
      isEmpty(true),
      roots(size_t(1) << hashBits, noPosition),
      lastPos1(256, noPosition),
      lastPos2(65536, noPosition)
  {
    if (maxDistance_ > 0) {
      maxDistance = maxDistance_;
      // The oldest string in reach may share its node with the one being
      // added (see insert_).
      size_t ringSize = 1;
      while (ringSize < maxDistance)
        ringSize *= 2;
      ringMask = ringSize - 1;
      capacity = std::min(capacity, 2 * ringSize);
    }
    nodes.reserve(std::max(capacity, size_t(0x4000)));
  }

  RadixTree::~RadixTree()
  {
  }

  void RadixTree::clear()
  {
    nodes.clear();
    isEmpty = true;
    std::fill(roots.begin(), roots.end(), noPosition);
    std::fill(lastPos1.begin(), lastPos1.end(), noPosition);
    std::fill(lastPos2.begin(), lastPos2.end(), noPosition);
  }

  void RadixTree::allocNode(size_t pos, size_t len)
  {
    if (isEmpty) {
      basePos = pos;
      isEmpty = false;
      fullLen = len;
    }
    // A node's links are always set when it is put into a tree, so new
    // storage needs no initial values that mean anything.
    size_t end = (nodeIndex_(uint32_t(pos)) + 1) * 2;
    if (nodes.size() < end) {
      size_t ringWords = (ringMask == size_t(-1) ? 0 : 2 * (ringMask + 1));
      nodes.resize(std::max(end, ringWords ? ringWords : 2 * nodes.size()),
                   noPosition);
    }
  }

  size_t RadixTree::findShort_(unsigned int *nearestOffs,
                               const unsigned char *s, size_t pos, size_t len,
                               size_t maxOffs) const
  {
    size_t found = 0;
    uint32_t p1 = (len >= 1 ? lastPos1[s[0]] : noPosition);
    if (p1 != noPosition && pos - p1 <= maxOffs) {
      nearestOffs[1] = (unsigned int) (pos - p1 - 1);
      found = 1;
      uint32_t p2 =
          (len >= 2 ? lastPos2[size_t(s[0]) << 8 | s[1]] : noPosition);
      if (p2 != noPosition && pos - p2 <= maxOffs) {
        nearestOffs[2] = (unsigned int) (pos - p2 - 1);
        found = 2;
      }
    }
    return found;
  }

  void RadixTree::addShort_(const unsigned char *s, size_t pos, size_t len)
  {
    if (len >= 1)
      lastPos1[s[0]] = uint32_t(pos);
    if (len >= 2)
      lastPos2[size_t(s[0]) << 8 | s[1]] = uint32_t(pos);
  }

  void RadixTree::addString(const unsigned char *buf, size_t pos, size_t len)
  {
    allocNode(pos, len);
    addShort_(buf + pos, pos, len);
    if (len >= 3)
      insert_(nullptr, buf, pos, len, size_t(-1), 0);
  }

  size_t RadixTree::findAndAddString(unsigned int *nearestOffs,
                                     const unsigned char *buf, size_t pos,
                                     size_t len, size_t maxOffs,
                                     size_t maxReportLen)
  {
    maxReportLen = std::min(maxReportLen, len);
    maxOffs = reach_(maxOffs);
    allocNode(pos, len);
    size_t found =
        findShort_(nearestOffs, buf + pos, pos, maxReportLen, maxOffs);
    addShort_(buf + pos, pos, len);
    if (len >= 3) {
      size_t l = insert_(nearestOffs, buf, pos, len, maxOffs, maxReportLen);
      if (l >= 3)
        found = l;
    }
    return found;
  }

  size_t RadixTree::findAndAddSteps(unsigned int *stepLengths,
                                    unsigned int *stepDistances,
                                    const unsigned char *buf, size_t pos,
                                    size_t len, size_t maxOffs,
                                    size_t maxReportLen)
  {
    maxReportLen = std::min(maxReportLen, len);
    maxOffs = reach_(maxOffs);
    allocNode(pos, len);
    const unsigned char *s = buf + pos;
    size_t n = 0;
    uint32_t p1 = (maxReportLen >= 1 ? lastPos1[s[0]] : noPosition);
    if (p1 != noPosition && pos - p1 <= maxOffs) {
      stepLengths[0] = 1;
      stepDistances[0] = (unsigned int) (pos - p1);
      n = 1;
      uint32_t p2 =
          (maxReportLen >= 2 ? lastPos2[size_t(s[0]) << 8 | s[1]] : noPosition);
      if (p2 != noPosition && pos - p2 <= maxOffs) {
        if (pos - p2 == stepDistances[0]) {
          stepLengths[0] = 2;
        }
        else {
          stepLengths[1] = 2;
          stepDistances[1] = (unsigned int) (pos - p2);
          n = 2;
        }
      }
    }
    addShort_(s, pos, len);
    // The next position's root, and the root table's entry three positions
    // on, so that reading that root later rarely waits.
    if (len >= 4)
      prefetchRoot_(buf, pos + 1);
    if (len >= 6)
      __builtin_prefetch(&roots[hash3(s + 3)]);
    if (len >= 3)
      insert_(nullptr, buf, pos, len, maxOffs, maxReportLen, stepLengths,
              stepDistances, &n);
    return n;
  }

  void RadixTree::prefetchRoot_(const unsigned char *buf, size_t pos) const
  {
    // The root of the next position's tree is where its walk starts: its
    // links and its bytes are fetched while this position's walk goes on.
    // A hint only, so a root that this walk replaces does no harm.
    uint32_t node = roots[hash3(buf + pos)];
    if (node != noPosition) {
      __builtin_prefetch(children_(node));
      __builtin_prefetch(buf + node);
    }
  }

  size_t RadixTree::insert_(unsigned int *nearestOffs, const unsigned char *buf,
                            size_t pos, size_t len, size_t maxOffs,
                            size_t maxReportLen, unsigned int *stepLengths,
                            unsigned int *stepDistances, size_t *nSteps)
  {
    maxOffs = reach_(maxOffs);
    const unsigned char *s = buf + pos;
    uint32_t& root = roots[hash3(s)];
    uint32_t node = root;
    root = uint32_t(pos);
    uint32_t *self = children_(uint32_t(pos));
    // Where the next smaller and the next greater string of the path go:
    // the right child of the last smaller node, the left child of the last
    // greater one (at first the new node's left and right links).
    uint32_t *pendingLess = &self[0];
    uint32_t *pendingGreater = &self[1];
    // Bytes that every string between the two bounds shares with s.
    size_t lessLen = 0;
    size_t greaterLen = 0;
    size_t reported = 2;
    // A string a whole ring back has its node in the new one's place, being
    // overwritten: its children, all older still, are out of reach after it,
    // so it goes on as a leaf.
    uint32_t leaf[2];
    while (true) {
      if (node == noPosition || pos - node > maxOffs) {
        *pendingLess = noPosition;
        *pendingGreater = noPosition;
        return reported;
      }
      uint32_t *c = children_(node);
      if (__builtin_expect(pos - node > ringMask, 0)) {
        leaf[0] = noPosition;
        leaf[1] = noPosition;
        c = leaf;
      }
      // Older strings are at least as long (see addString).
      size_t l =
          commonLength(s, buf + node, std::min(lessLen, greaterLen), len);
      if (l > reported && reported < maxReportLen) {
        size_t top = std::min(l, maxReportLen);
        if (stepLengths) {
          // A step of the same distance as the last one (the lengths 1
          // and 2 may have it) only goes longer.
          unsigned int d = (unsigned int) (pos - node);
          size_t& n = *nSteps;
          if (n > 0 && stepDistances[n - 1] == d) {
            stepLengths[n - 1] = (unsigned int) top;
          }
          else {
            stepLengths[n] = (unsigned int) top;
            stepDistances[n] = d;
            n++;
          }
        }
        else if (nearestOffs) {
          unsigned int d = (unsigned int) (pos - node - 1);
          for (size_t i = reported + 1; i <= top; i++)
            nearestOffs[i] = d;
        }
        reported = top;
      }
      bool isGreater;
      if (l == len) {
        if (len == fullLen) {
          // Equal strings: the new one takes the old one's place.
          *pendingLess = c[0];
          *pendingGreater = c[1];
          return reported;
        }
        isGreater = true;  // a prefix (of a longer, older string) sorts first
      }
      else {
        isGreater = (buf[node + l] > s[l]);
      }
      if (isGreater) {
        *pendingGreater = node;
        pendingGreater = &c[0];
        node = c[0];
        greaterLen = l;
      }
      else {
        *pendingLess = node;
        pendingLess = &c[1];
        node = c[1];
        lessLen = l;
      }
    }
  }

  size_t RadixTree::findMatches(unsigned int *nearestOffs,
                                const unsigned char *buf, size_t pos,
                                size_t maxLen, size_t maxOffs) const
  {
    const unsigned char *s = buf + pos;
    maxOffs = reach_(maxOffs);
    size_t found = findShort_(nearestOffs, s, pos, maxLen, maxOffs);
    if (maxLen < 3 || isEmpty)
      return found;
    uint32_t node = roots[hash3(s)];
    size_t lessLen = 0;
    size_t greaterLen = 0;
    size_t reported = 2;
    while (node != noPosition && node < pos && pos - node <= maxOffs) {
      const uint32_t *c = children_(node);
      // Older strings are at least as long as this one (see addString).
      size_t l =
          commonLength(s, buf + node, std::min(lessLen, greaterLen), maxLen);
      if (l > reported) {
        for (size_t i = reported + 1; i <= l; i++)
          nearestOffs[i] = (unsigned int) (pos - node - 1);
        reported = l;
      }
      bool isGreater;
      if (l == maxLen) {
        if (maxLen == fullLen)
          break;  // older strings below share no more than this one
        isGreater = true;
      }
      else {
        isGreater = (buf[node + l] > s[l]);
      }
      if (isGreater) {
        node = c[0];
        greaterLen = l;
      }
      else {
        node = c[1];
        lessLen = l;
      }
    }
    return (reported >= 3 ? reported : found);
  }

}  // namespace Vi128Radazuvo
