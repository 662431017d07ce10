/*
 * Builds, for a stretch of input, one zero-terminated match list per position. The search goes
 * window by window: a radix tree is filled with the history before the window, then queried and
 * extended position by position, and the nearest distances it reports are packed into lists. Once
 * all windows are done, a backward pass over the finished lists lengthens matches that stopped at
 * the length cap. All lists share one array, whose word 0 serves every position without a match.
 */
#include "fuzz/compress/reference/LZSearchTable.hpp"
#include "common/Exception.hpp"

#include <algorithm>

using Tamrovex::Exception;

namespace TamrovexReference {

  LZSearchTable::LZSearchTable(size_t minLength_, size_t maxLength_,
                               size_t maxSequenceLength_, size_t maxOffs1_,
                               size_t maxOffs2_, size_t maxOffs_)
    : minLength(minLength_),
      maxLength(maxLength_),
      maxSequenceLength(maxSequenceLength_),
      maxOffs1(maxOffs1_),
      maxOffs2(maxOffs2_),
      maxOffs(maxOffs_),
      radixTree(16 * std::min(maxOffs_, size_t(0x3FFFFF)))
  {
    // A packed entry keeps the length in the low 10 bits and the distance in the upper 22, hence
    // the limits 1023 and 0x3FFFFF. A minLength of at least 1 also lets the downward loop in
    // addMatches end before its unsigned counter wraps.
    if (minLength < 1 || minLength > maxLength || maxLength >= 1024
        || maxSequenceLength < maxLength || maxOffs < 1 || maxOffs > 0x3FFFFF
        || (maxOffs2 == 0 && minLength <= 2)
        || (maxOffs1 > maxOffs2 && minLength <= 1)) {
      throw Exception("LZSearchTable::LZSearchTable(): "
                      "invalid length or offset range");
    }
    maxOffs1 = std::min(std::max(maxOffs1, size_t(1)), maxOffs);
    maxOffs2 = std::min(std::max(maxOffs2, size_t(1)), maxOffs);
    matchTable.reserve(1024);
    matchTable.push_back(0);
    matchTableIndex.push_back(0);
  }

  LZSearchTable::~LZSearchTable()
  {
  }

  // Going from long to short, a length is listed only if it is closer than everything longer. With
  // stored values 99, 99 and 9 for lengths 5, 4 and 3, the list is 5 at distance 100, then 3 at
  // distance 10; length 4 adds nothing over length 5.
  void LZSearchTable::addMatches(size_t pos, unsigned int *nearestOffs,
                                 size_t maxLen)
  {
    size_t start = matchTable.size();
    unsigned int bestOffs = (unsigned int) maxOffs;
    bool isFirst = true;
    for (size_t l = maxLen; l >= minLength; l--) {
      unsigned int o = nearestOffs[l];
      nearestOffs[l] = (unsigned int) maxOffs;
      if (o >= bestOffs)
        continue;
      bestOffs = o;
      // Three words cover the worst case: a first entry of two words plus the terminator.
      if (matchTable.size() + 3 > matchTable.capacity())
        matchTable.reserve(((matchTable.size() + matchTable.size() / 2) | 0x3FF)
                           + 1);
      unsigned int d = o + 1;
      if (isFirst && maxSequenceLength >= 1024) {
        matchTable.push_back((unsigned int) l);
        matchTable.push_back(d << 10);
      }
      else {
        matchTable.push_back((d << 10) | (unsigned int) l);
      }
      isFirst = false;
    }
    if (isFirst) {
      matchTableIndex[pos] = 0;
      return;
    }
    matchTable.push_back(0);
    matchTableIndex[pos] = (unsigned int) start;
  }

  void LZSearchTable::findMatches(const unsigned char *buf, size_t startPos,
                                  size_t nBytes)
  {
    // Both values are checked before their sum, so the sum cannot wrap even with a 32-bit size_t.
    // The old lists are still intact when this throws.
    if (!buf || nBytes == 0 || startPos >= 0x80000000UL
        || nBytes >= 0x80000000UL || startPos + nBytes >= 0x80000000UL) {
      throw Exception("LZSearchTable::findMatches(): "
                      "invalid input buffer size");
    }
    matchTable.clear();
    matchTable.push_back(0);
    matchTableIndex.assign(nBytes, 0U);
    std::vector<unsigned int> nearestOffs(maxLength + 1,
                                          (unsigned int) maxOffs);
    size_t endPos = startPos + nBytes;
    // Windows of up to 2 * maxOffs positions, each with up to maxOffs bytes
    // of history before it.
    size_t windowSize = 2 * maxOffs;
    for (size_t w = startPos; w < endPos; w += windowSize) {
      size_t wEnd = std::min(w + windowSize, endPos);
      size_t h = (w > maxOffs ? w - maxOffs : 0);
      // Inside long runs of equal bytes the strings of neighbouring
      // positions are equal (maxLength copies of one byte). Such a position
      // need not be added when the next one will be, and a position whose
      // predecessor starts such a string has its whole list at distance 1.
      // This keeps the tree walks off the long chains that runs create.
      size_t runCap = maxLength + 1;
      runLengths.assign(wEnd - h + 1, 0);
      // Runs are counted backwards, each from its successor, and end at the window's end: "aaab"
      // gives 3, 2, 1, 1.
      for (size_t p = wEnd; p-- > h;) {
        size_t r = 1;
        if (p + 1 < wEnd && buf[p + 1] == buf[p])
          r = std::min(size_t(runLengths[p + 1 - h]) + 1, runCap);
        runLengths[p - h] = (unsigned int) r;
      }
      auto isRepeated = [&](size_t p) -> bool {
        // p's string equals p + 1's, both maxLength long.
        return (runLengths[p - h] >= runCap && p + runCap <= endPos);
      };
      radixTree.clear();
      for (size_t p = h; p < w; p++) {
        if (!isRepeated(p))
          radixTree.addString(buf, p, std::min(maxLength, endPos - p));
      }
      // Example with maxLength 4 and seven equal bytes at 0 ... 6: positions 0 ... 2 are repeated.
      // Position 0 is searched but not added, 1 and 2 get distance 1 directly, and 3 does too but
      // is also added, so the tree holds the nearest copy before 4 is searched.
      for (size_t p = w; p < wEnd; p++) {
        size_t maxLen = std::min(maxLength, endPos - p);
        if (p > h && isRepeated(p - 1)) {
          // Distance 1 for every length: the list is that one entry.
          if (!isRepeated(p))
            radixTree.addString(buf, p, maxLen);
          if (matchTable.size() + 3 > matchTable.capacity())
            matchTable.reserve(
                ((matchTable.size() + matchTable.size() / 2) | 0x3FF) + 1);
          matchTableIndex[p - startPos] = (unsigned int) matchTable.size();
          if (maxSequenceLength >= 1024) {
            matchTable.push_back((unsigned int) maxLen);
            matchTable.push_back(1U << 10);
          }
          else {
            matchTable.push_back((1U << 10) | (unsigned int) maxLen);
          }
          matchTable.push_back(0);
          continue;
        }
        size_t n;
        if (isRepeated(p)) {
          n = radixTree.findMatches(nearestOffs.data(), buf, p, maxLen,
                                    maxOffs);
        }
        else {
          n = radixTree.findAndAddString(nearestOffs.data(), buf, p, maxLen,
                                         maxOffs);
        }
        // Short matches have their own offset limits.
        if (n >= 1 && nearestOffs[1] >= maxOffs1)
          nearestOffs[1] = (unsigned int) maxOffs;
        // Stored values are distance - 1, so a limit of 512 keeps 511 and drops 512.
        if (n >= 2 && nearestOffs[2] >= maxOffs2)
          nearestOffs[2] = (unsigned int) maxOffs;
        // Lengths below minLength are never listed; reset them here.
        for (size_t l = 1; l < minLength && l <= n; l++)
          nearestOffs[l] = (unsigned int) maxOffs;
        // If n is below minLength, the loop above has already reset every entry up to n, so
        // nothing stale reaches the next position.
        if (n >= minLength)
          addMatches(p - startPos, nearestOffs.data(), n);
        else
          matchTableIndex[p - startPos] = 0;
      }
    }
    radixTree.clear();
    extendLongMatches_();
  }

  // Works from the end so that extensions add up. With maxLength 4 and four neighbouring matches
  // of length 4 at one distance, the last stays 4 and those before it become 5, 6 and 7, up to
  // maxSequenceLength.
  void LZSearchTable::extendLongMatches_()
  {
    if (maxSequenceLength <= maxLength || matchTableIndex.size() < 2)
      return;
    bool isSplit = (maxSequenceLength >= 1024);
    for (size_t p = matchTableIndex.size() - 1; p-- > 0;) {
      unsigned int i = matchTableIndex[p];
      unsigned int j = matchTableIndex[p + 1];
      if (!i || !j)
        continue;
      size_t l0, l1, d0, d1;
      if (isSplit) {
        l0 = matchTable[i];
        d0 = matchTable[i + 1] >> 10;
        l1 = matchTable[j];
        d1 = matchTable[j + 1] >> 10;
      }
      else {
        l0 = matchTable[i] & 0x3FF;
        d0 = matchTable[i] >> 10;
        l1 = matchTable[j] & 0x3FF;
        d1 = matchTable[j] >> 10;
      }
      // Only a match that reached the cap can continue, and only at the same distance: its first
      // byte followed by the next position's match is then one longer match.
      if (l0 < maxLength || l1 < maxLength || d0 != d1)
        continue;
      size_t l = std::min(l1 + 1, maxSequenceLength);
      if (isSplit)
        matchTable[i] = (unsigned int) l;
      else
        matchTable[i] = (unsigned int) ((d0 << 10) | l);
    }
  }

}  // namespace TamrovexReference
