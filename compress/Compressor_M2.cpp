// Block compressor for the stream described in doc/compressed-stream.md.

#include "compress/Compressor_M2.hpp"
#include "common/Exception.hpp"

#include <algorithm>

namespace {

  // Longest match length searched directly; longer matches come from the
  // search table's extension pass.
  const size_t maxDirectLength = 128;
  // Matches are searched for one group of this size at a time, and positions given to the search
  // table count from the group's start.
  const size_t groupSize = 131072;

  // Code word of plain bits: bit 31 clear, the bit count in bits 24 to 30, the value below. The
  // value must fit in nBits and stay under 24 bits, or it would run into the count. bitsWord(9,
  // 0x1FF) is 0x090001FF.
  inline unsigned int bitsWord(unsigned int nBits, unsigned int value)
  {
    return (nBits << 24) | value;
  }

  // Bit 31 marks a literal byte and the count field holds 8, so adding up the count fields gives
  // the size of any mix of words.
  inline unsigned int literalWord(unsigned char b)
  {
    return 0x88000000U | b;
  }

  // Literal runs: 17 ... 272 bytes behind a 17-bit header (the 9-bit run
  // code and the length - 17 in 8 bits); shorter runs are single literals
  // of 9 bits (a 1-bit flag and the byte).
  const size_t minLiteralRun = Tamrovex::LiteralRunWindow::minRun;
  const size_t maxLiteralRun = Tamrovex::LiteralRunWindow::maxRun;
  const size_t literalRunHeaderBits = 17;
  const size_t singleLiteralBits = 9;

  // The literal candidates of the parse at position i, r bytes before the
  // end of the block, handed to consider(length, offset 0, bits) as both
  // parses do: a single literal unless the best so far is already cheaper
  // than any literal could make it, then the cheapest run unless the best
  // so far is already within 136 bits of 17 literals. bestSize is the parse's
  // best cost so far, which consider lowers; bitCountTable holds the cost of
  // the rest of the block from each later position.
  template <typename Consider>
  inline void considerLiterals(const size_t *bitCountTable, size_t i, size_t r,
                               const size_t& bestSize,
                               Tamrovex::LiteralRunWindow& runs,
                               const Consider& consider)
  {
    if (bestSize >= bitCountTable[i + 1] + 8)
      consider(1, 0, singleLiteralBits);
    if (r < minLiteralRun
        || bestSize < bitCountTable[i + minLiteralRun] + 8 * minLiteralRun) {
      return;
    }
    size_t len = runs.bestRunAt(i);
    consider(len, 0, 8 * len + literalRunHeaderBits);
  }

}  // namespace

namespace Tamrovex {

  // Slot k has a prefix of k + 1 bits. The flag bit that tells a match from a single literal is
  // not included, which is why the cost sums add 1.
  const size_t Compressor_M2::lengthPrefixSizeTable[8] = { 1, 2, 3, 4,
                                                           5, 6, 7, 8 };

  // Slot counts for long offsets, 2 to the power of the prefix sizes 2 to 5 that the constructor
  // passes with them.
  const size_t Compressor_M2::offs3SlotCntTable[4] = { 4, 8, 16, 32 };

  Compressor_M2::Compressor_M2()
    : lengthEncodeTable(8, 65535, lengthPrefixSizeTable, 0, 0, nullptr),
      offs1EncodeTable(4, 4096, nullptr, 2, 2, nullptr),
      offs2EncodeTable(8, 16384, nullptr, 3, 3, nullptr),
      offs3EncodeTable(32, 131072, nullptr, 2, 5, offs3SlotCntTable),
      offs3SlotCnt(4),
      offs3PrefixSize(2),
      searchTable(nullptr),
      lastBuf(nullptr),
      lastBufSize(0),
      lastBlockEnd(0),
      isRepeatingPass(false)
  {
  }

  Compressor_M2::~Compressor_M2()
  {
    delete searchTable;
  }

  // Writes a match as two words, the length and then the offset, both stored minus 1 as slot
  // prefix plus extra bits. The match must be encodable with the current tables; compressData()
  // checks its cost before calling.
  void Compressor_M2::writeRepeatCode(std::vector<unsigned int>& out,
                                      size_t offset, size_t length)
  {
    unsigned int s = (unsigned int) (length - 1);
    unsigned int k = lengthEncodeTable.getSymbolSlotIndex(s);
    unsigned int e = lengthEncodeTable.getSlotSize(k);
    // The prefix is k + 1 ones and a zero, flag bit included. With k = 1 and e = 2 this gives 5
    // bits: 110, then the distance from the slot's base. Slot 7 gives 111111110, which leaves nine
    // ones free for the literal run code.
    out.push_back(
        bitsWord(k + 2 + e, (((1U << (k + 2)) - 2U) << e)
                                | (s - lengthEncodeTable.getSlotBase(k))));
    // Lengths 1 and 2 have offset tables of their own, with 4 slots (2-bit prefix) and 8 slots
    // (3-bit prefix); longer matches share the third, whose prefix size varies.
    Vi128Radazuvo::EncodeTable *t = &offs3EncodeTable;
    unsigned int prefixSize = (unsigned int) offs3PrefixSize;
    if (length == 1) {
      t = &offs1EncodeTable;
      prefixSize = 2;
    }
    else if (length == 2) {
      t = &offs2EncodeTable;
      prefixSize = 3;
    }
    unsigned int d = (unsigned int) (offset - 1);
    unsigned int j = t->getSymbolSlotIndex(d);
    e = t->getSlotSize(j);
    out.push_back(bitsWord(prefixSize + e, (j << e) | (d - t->getSlotBase(j))));
  }

  void Compressor_M2::optimizeMatches(LZMatchParameters *matchTable,
                                      size_t *bitCountTable,
                                      unsigned int *offsSumTable, size_t offs,
                                      size_t nBytes)
  {
    const size_t offs1Range = offs1EncodeTable.getSymbolsEncoded();
    const size_t offs2Range = offs2EncodeTable.getSymbolsEncoded();
    for (size_t j = 1; j <= maxDirectLength; j++) {
      lengthSizes[j] = lengthEncodeTable.getSymbolSize((unsigned int) (j - 1));
      lengthRunStart[j] =
          (j > 1 && lengthSizes[j] == lengthSizes[j - 1] ? lengthRunStart[j - 1]
                                                         : j);
    }
    bitCountTable[nBytes] = 0;
    offsSumTable[nBytes] = 0;
    rangeMinimum.reset(nBytes + 1);
    rangeMinimum.add(nBytes, 0, 0);
    literalRuns.reset(nBytes, bitCountTable, offsSumTable);
    for (size_t i = nBytes; i-- > 0;) {
      size_t r = nBytes - i;
      size_t bestSize = size_t(-1);
      unsigned int bestOffsSum = 0;
      size_t bestLen = 1;
      size_t bestOffs = 0;
      // Replaces the best when smaller, or equal with no larger offset sum.
      auto consider = [&](size_t len, size_t d, size_t nBits) {
        size_t total = nBits + bitCountTable[i + len];
        unsigned int offsSum = (unsigned int) d + offsSumTable[i + len];
        if (total < bestSize || (total == bestSize && offsSum <= bestOffsSum)) {
          bestSize = total;
          bestOffsSum = offsSum;
          bestLen = len;
          bestOffs = d;
        }
      };
      const unsigned int *m = searchTable->getMatches(offs + i);
      bool isTaken = false;
      if (m[0]) {
        size_t len0 = m[0];
        size_t d0 = m[1] >> 10;
        size_t cap = r;
        if (len0 > maxDirectLength) {
          size_t len = std::min(len0, r);
          Vi128Radazuvo::EncodeTable& t =
              (len == 1 ? offs1EncodeTable
                        : (len == 2 ? offs2EncodeTable : offs3EncodeTable));
          size_t nBits =
              lengthEncodeTable.getSymbolSize((unsigned int) (len - 1))
              + t.getSymbolSize((unsigned int) (d0 - 1)) + 1;
          if (d0 == 1) {
            bestSize = nBits + bitCountTable[i + len];
            bestOffsSum = 1U + offsSumTable[i + len];
            bestLen = len;
            bestOffs = 1;
            isTaken = true;
          }
          else {
            consider(len, d0, nBits);
            cap = std::min(cap, maxDirectLength);
          }
        }
        if (!isTaken) {
          // The entries, lengths capped, with the long-offset cost of each.
          size_t nEntries = 0;
          entryLengths[0] = std::min(len0, cap);
          entryOffsets[0] = d0;
          nEntries = 1;
          for (const unsigned int *p = m + 2; *p; p++) {
            entryLengths[nEntries] = std::min(size_t(*p & 0x3FF), cap);
            entryOffsets[nEntries] = *p >> 10;
            nEntries++;
          }
          for (size_t k = 0; k < nEntries; k++) {
            entryOffsSizes[k] = offs3EncodeTable.getSymbolSize(
                                    (unsigned int) (entryOffsets[k] - 1))
                                + 1;
          }
          for (size_t k = 0; k < nEntries; k++) {
            size_t lc = entryLengths[k];
            size_t d = entryOffsets[k];
            if (lc >= 3) {
              // A later entry (shorter, nearer) that costs no more for the
              // same length beats this one there (it also has the smaller
              // offset sum), so this entry only needs the lengths above it.
              size_t jMin = 3;
              for (size_t q = k + 1; q < nEntries; q++) {
                if (entryOffsSizes[q] <= entryOffsSizes[k]) {
                  jMin = std::max(jMin, entryLengths[q] + 1);
                  break;
                }
              }
              // Each run of lengths of equal cost gives its best length at
              // once, the one that trying them from the longest down would
              // keep.
              size_t offsSize = entryOffsSizes[k];
              for (size_t hi = lc; hi >= jMin;) {
                size_t lo = std::max(jMin, lengthRunStart[hi]);
                size_t j = rangeMinimum.find(i + lo, i + hi) - i;
                consider(j, d, offsSize + lengthSizes[j]);
                hi = lo - 1;
              }
            }
            if (lc >= 2 && d - 1 < offs2Range) {
              consider(2, d,
                       offs2EncodeTable.getSymbolSize((unsigned int) (d - 1))
                           + lengthSizes[2] + 1);
            }
            if (lc >= 1 && d - 1 < offs1Range) {
              consider(1, d,
                       offs1EncodeTable.getSymbolSize((unsigned int) (d - 1))
                           + lengthSizes[1] + 1);
            }
          }
        }
      }
      if (!isTaken)
        considerLiterals(bitCountTable, i, r, bestSize, literalRuns, consider);
      bitCountTable[i] = bestSize;
      offsSumTable[i] = bestOffsSum;
      rangeMinimum.add(i, bestSize, bestOffsSum);
      matchTable[i].offset = uint32_t(bestOffs);
      matchTable[i].length = uint32_t(bestLen);
    }
  }

  void Compressor_M2::optimizeMatches_noStats(LZMatchParameters *matchTable,
                                              size_t *bitCountTable,
                                              size_t offs, size_t nBytes)
  {
    bitCountTable[nBytes] = 0;
    rangeMinimum.reset(nBytes + 1);
    rangeMinimum.add(nBytes, 0, 0);
    literalRuns.reset(nBytes, bitCountTable, nullptr);
    for (size_t i = nBytes; i-- > 0;) {
      size_t r = nBytes - i;
      size_t bestSize = size_t(-1);
      size_t bestLen = 1;
      size_t bestOffs = 0;
      // Later candidates win ties.
      auto consider = [&](size_t len, size_t d, size_t nBits) {
        size_t total = nBits + bitCountTable[i + len];
        if (total <= bestSize) {
          bestSize = total;
          bestLen = len;
          bestOffs = d;
        }
      };
      // Fixed costs; 0 means not allowed.
      auto matchSize = [](size_t len, size_t d) -> size_t {
        if (len >= 3)
          return 8;
        if (len == 2)
          return (d <= 1024 ? 6 : (d <= 16384 ? 8 : 0));
        return (d <= 16 ? 4 : (d <= 64 ? 6 : (d <= 4096 ? 8 : 0)));
      };
      const unsigned int *m = searchTable->getMatches(offs + i);
      bool isTaken = false;
      if (m[0]) {
        size_t len0 = m[0];
        size_t d0 = m[1] >> 10;
        size_t cap = std::min(len0, r);
        if (len0 > maxDirectLength) {
          size_t len = std::min(len0, r);
          size_t nBits = matchSize(len, d0);
          if (d0 == 1) {
            bestSize = nBits + bitCountTable[i + len];
            bestLen = len;
            bestOffs = 1;
            isTaken = true;
          }
          else {
            if (nBits)
              consider(len, d0, nBits);
            cap = std::min(cap, maxDirectLength);
          }
        }
        if (!isTaken) {
          // Entries in order of decreasing length and offset: each length
          // takes the offset of the shortest entry that still covers it.
          // From 3 bytes on every length costs the same, so the lengths of
          // one entry give their best at once: the one that trying them
          // from the longest down would keep.
          const unsigned int *p = m + 2;
          size_t d = d0;
          size_t j = cap;
          while (j >= 3) {
            while (*p && (*p & 0x3FF) >= j) {
              d = *p >> 10;
              p++;
            }
            size_t lo = std::max(size_t(3), size_t(*p & 0x3FF) + 1);
            consider(rangeMinimum.find(i + lo, i + j) - i, d, 8);
            j = lo - 1;
          }
          for (; j >= 1; j--) {
            while (*p && (*p & 0x3FF) >= j) {
              d = *p >> 10;
              p++;
            }
            size_t nBits = matchSize(j, d);
            if (nBits)
              consider(j, d, nBits);
          }
        }
      }
      if (!isTaken)
        considerLiterals(bitCountTable, i, r, bestSize, literalRuns, consider);
      bitCountTable[i] = bestSize;
      rangeMinimum.add(i, bestSize, 0);
      matchTable[i].offset = uint32_t(bestOffs);
      matchTable[i].length = uint32_t(bestLen);
    }
  }

  size_t Compressor_M2::compressData(std::vector<unsigned int>& out,
                                     const unsigned char *buf, size_t offs,
                                     size_t nBytes, bool firstPass,
                                     bool fastMode)
  {
    out.clear();
    if (!firstPass) {
      offs1EncodeTable.updateTables(false);
      offs2EncodeTable.updateTables(false);
      offs3EncodeTable.updateTables(fastMode);
      offs3SlotCnt = offs3EncodeTable.getSlotCnt();
      offs3PrefixSize = offs3EncodeTable.getSlotPrefixSize(0);
      if (isRepeatedState_())
        return 0;
    }
    matchParams.resize(nBytes + 1);
    bitCounts.resize(nBytes + 1);
    offsSums.resize(nBytes + 1);
    if (firstPass) {
      optimizeMatches_noStats(matchParams.data(), bitCounts.data(), offs,
                              nBytes);
    }
    else {
      lengthEncodeTable.setUnencodedSymbolSize(23);
      optimizeMatches(matchParams.data(), bitCounts.data(), offsSums.data(),
                      offs, nBytes);
      lengthEncodeTable.setUnencodedSymbolSize(8192);
    }
    for (size_t i = 0; i < nBytes; i += matchParams[i].length) {
      const LZMatchParameters& p = matchParams[i];
      if (p.offset) {
        size_t len = p.length;
        lengthEncodeTable.addSymbol((unsigned int) (len - 1),
                                    9 * len - 4 + (len == 1 ? 1 : 0));
      }
    }
    lengthEncodeTable.updateTables(false);
    for (size_t i = 0; i < nBytes; i += matchParams[i].length) {
      const LZMatchParameters& p = matchParams[i];
      if (!p.offset)
        continue;
      size_t len = p.length;
      size_t lenSize =
          lengthEncodeTable.getSymbolSize((unsigned int) (len - 1));
      if (lenSize > 64)
        continue;
      size_t w = 9 * len;
      w = (w > lenSize + 1 ? w - lenSize - 1 : 0);
      unsigned int d = p.offset - 1;
      if (len == 1)
        offs1EncodeTable.addSymbol(d, w);
      else if (len == 2)
        offs2EncodeTable.addSymbol(d, w);
      else
        offs3EncodeTable.addSymbol(d, w);
    }
    if (firstPass)
      return 0;
    out.push_back(bitsWord(2, (unsigned int) (offs3PrefixSize - 2)));
    for (unsigned int k = 0; k < 8; k++)
      out.push_back(bitsWord(4, lengthEncodeTable.getSlotSize(k)));
    for (unsigned int k = 0; k < 4; k++)
      out.push_back(bitsWord(4, offs1EncodeTable.getSlotSize(k)));
    for (unsigned int k = 0; k < 8; k++)
      out.push_back(bitsWord(4, offs2EncodeTable.getSlotSize(k)));
    for (unsigned int k = 0; k < offs3SlotCnt; k++)
      out.push_back(bitsWord(4, offs3EncodeTable.getSlotSize(k)));
    size_t nSymbols = 0;
    size_t nLiterals = 0;
    // Pending literals end at position i: runs of up to 272, then singles.
    auto flushLiterals = [&](size_t i) {
      size_t q = i - nLiterals;
      while (nLiterals >= minLiteralRun) {
        size_t k = std::min(nLiterals, maxLiteralRun);
        out.push_back(bitsWord(9, 0x1FF));
        out.push_back(bitsWord(8, (unsigned int) (k - minLiteralRun)));
        for (size_t j = 0; j < k; j++)
          out.push_back(literalWord(buf[offs + q + j]));
        q += k;
        nLiterals -= k;
        nSymbols++;
      }
      for (; nLiterals > 0; nLiterals--, q++) {
        out.push_back(bitsWord(1, 0));
        out.push_back(literalWord(buf[offs + q]));
        nSymbols++;
      }
    };
    for (size_t i = 0; i < nBytes;) {
      const LZMatchParameters& p = matchParams[i];
      size_t len = p.length;
      if (!p.offset) {
        nLiterals += len;
        i += len;
        continue;
      }
      const Vi128Radazuvo::EncodeTable& t =
          (len == 1 ? offs1EncodeTable
                    : (len == 2 ? offs2EncodeTable : offs3EncodeTable));
      size_t c = lengthEncodeTable.getSymbolSize((unsigned int) (len - 1))
                 + t.getSymbolSize(p.offset - 1) + 1;
      if (c > 64 || (len > 16 && 8 * len + 17 < c) || c >= 9 * len) {
        nLiterals += len;
        i += len;
        continue;
      }
      flushLiterals(i);
      writeRepeatCode(out, p.offset, len);
      nSymbols++;
      i += len;
    }
    flushLiterals(nBytes);
    return nSymbols;
  }

  bool Compressor_M2::isRepeatedState_()
  {
    // The parse, the statistics and the codes of a pass depend only on the
    // four layouts it starts from. A pass that starts from the layouts of
    // an earlier one repeats its code words and size, after which the
    // passes stop (see compressDataBlock); it is left out, with the same
    // result.
    std::vector<uint8_t> state;
    state.reserve(53);
    state.push_back(uint8_t(offs3PrefixSize));
    const Vi128Radazuvo::EncodeTable *tables[4] = { &lengthEncodeTable,
                                                    &offs1EncodeTable,
                                                    &offs2EncodeTable,
                                                    &offs3EncodeTable };
    for (const Vi128Radazuvo::EncodeTable *t : tables) {
      for (unsigned int k = 0; k < t->getSlotCnt(); k++)
        state.push_back(uint8_t(t->getSlotSize(k)));
    }
    isRepeatingPass = (std::find(passStates.begin(), passStates.end(), state)
                       != passStates.end());
    if (!isRepeatingPass)
      passStates.push_back(state);
    return isRepeatingPass;
  }

  void Compressor_M2::compressDataBlock(std::vector<unsigned int>& out,
                                        const unsigned char *buf, size_t offs,
                                        size_t nBytes, size_t bufSize,
                                        bool isLastBlock, bool fastMode)
  {
    out.clear();
    if (!buf || offs >= bufSize)
      return;
    size_t n = std::min(nBytes, bufSize - offs);
    if (n == 0)
      return;
    if (offs % groupSize == 0) {
      if (!searchTable) {
        searchTable = new Vi128Radazuvo::LZSearchTable(
            1, maxDirectLength, 65535, 4096, 16384, 131072);
      }
      // The search goes on from the previous group's when that was the
      // block just before of the same buffer.
      bool isContinued =
          (buf == lastBuf && bufSize == lastBufSize && offs == lastBlockEnd);
      searchTable->findMatches(buf, offs, std::min(bufSize - offs, groupSize),
                               bufSize, isContinued);
    }
    lastBuf = nullptr;
    lengthEncodeTable.clear();
    offs1EncodeTable.clear();
    offs2EncodeTable.clear();
    offs3EncodeTable.clear();
    const unsigned char *groupBuf = buf + (offs - offs % groupSize);
    size_t pos = offs % groupSize;
    std::vector<unsigned int> words;
    std::vector<unsigned int> bestWords;
    size_t bestSize = size_t(-1);
    size_t bestSymbols = 0;
    std::vector<uint64_t> keys;
    passStates.clear();
    isRepeatingPass = false;
    for (size_t pass = 0; pass < 40; pass++) {
      size_t nSymbols =
          compressData(words, groupBuf, pos, n, pass == 0, fastMode);
      if (pass == 0)
        continue;
      if (isRepeatingPass)
        break;
      size_t nBits = 18;
      for (unsigned int w : words)
        nBits += (w >> 24) & 0x7F;
      if (nBits < bestSize) {
        bestSize = nBits;
        bestWords = words;
        bestSymbols = nSymbols;
      }
      // A pass that repeats an earlier one exactly would go on repeating.
      uint32_t h = 1;
      for (unsigned int w : words) {
        uint64_t p = uint64_t(h ^ w) * 0xC2B0C3CCULL;
        h = (uint32_t(p) & 0xFFFFFFFCU) ^ uint32_t(p >> 32);
      }
      uint64_t key = uint64_t(h) + (uint64_t(nBits) << 32);
      if (std::find(keys.begin(), keys.end(), key) != keys.end())
        break;
      keys.push_back(key);
    }
    lastBuf = buf;
    lastBufSize = bufSize;
    lastBlockEnd = offs + n;
    if (bestSize < 8 * n + 18) {
      out.reserve(bestWords.size() + 3);
      out.push_back(bitsWord(16, (unsigned int) (bestSymbols - 1)));
      out.push_back(bitsWord(1, isLastBlock ? 1U : 0U));
      out.push_back(bitsWord(1, 1));
      out.insert(out.end(), bestWords.begin(), bestWords.end());
    }
    else {
      out.reserve(n + 3);
      out.push_back(bitsWord(16, (unsigned int) (n - 1)));
      out.push_back(bitsWord(1, isLastBlock ? 1U : 0U));
      out.push_back(bitsWord(1, 0));
      for (size_t i = 0; i < n; i++)
        out.push_back(literalWord(buf[offs + i]));
    }
  }

}  // namespace Tamrovex
