// Slot layouts for the value tables of the compressed stream
// (doc/compressed-stream.md, "Decode tables").

#include "compress/EncodeTable.hpp"
#include "common/Exception.hpp"

#include <algorithm>
#include <cstdlib>

using Tamrovex::Exception;

namespace {

  // Counts the one bits of x in parallel: sums per two bits, then per four, then per byte, after
  // which the multiplication adds the four byte sums into the top byte. For 11 (binary 1011) the
  // first step gives 6, which is the pair sums 1 and 2, and the second adds them to 3.
  inline size_t bitCount(size_t x)
  {
    uint32_t v = uint32_t(x);  // symbol positions fit in 32 bits
    v = v - ((v >> 1) & 0x55555555U);
    v = (v & 0x33333333U) + ((v >> 2) & 0x33333333U);
    v = (v + (v >> 4)) & 0x0F0F0F0FU;
    return size_t((v * 0x01010101U) >> 24);
  }

}  // namespace

namespace Vi128Radazuvo {

  // Builds one of two kinds of layout. With a slotPrefixSizeTable_ the prefix sizes are fixed and
  // minPrefixSize and maxPrefixSize stay 0, so updateTables_() makes a single pass with p = 0.
  // Without one, all slots share a prefix size, which an update may pick from minPrefixSize to
  // maxPrefixSize.
  EncodeTable::EncodeTable(size_t nSlots_, size_t nSymbols_,
                           const size_t *slotPrefixSizeTable_,
                           size_t minPrefixSize_, size_t maxPrefixSize_,
                           const size_t *prefixSlotCntTable_)
    : nSlots(nSlots_),
      nSymbols(nSymbols_),
      nSymbolsUsed(0),
      nSymbolsEncoded(0),
      totalSlotWeight(0),
      unencodedSymbolCost(8192),
      minPrefixSize(0),
      maxPrefixSize(0),
      maxSlots(nSlots_)
  {
    if (nSymbols < 1)
      throw Exception("EncodeTable::EncodeTable(): nSymbols < 1");
    if (slotPrefixSizeTable_) {
      if (nSlots < 1)
        throw Exception("EncodeTable::EncodeTable(): nSlots < 1");
      size_t largest = 0;
      for (size_t i = 0; i < nSlots; i++)
        largest = std::max(largest, slotPrefixSizeTable_[i]);
      slotPrefixSizeTable.assign(slotPrefixSizeTable_,
                                 slotPrefixSizeTable_ + nSlots);
      slotWeightTable.resize(nSlots);
      for (size_t i = 0; i < nSlots; i++) {
        // A slot weighs twice as much for each bit its prefix is shorter than the longest one:
        // sizes 1, 2, 3, 3 give weights 4, 2, 1, 1. splitByWeight_() uses these as the shares of
        // occurrences to aim for.
        slotWeightTable[i] = size_t(1) << (largest - slotPrefixSizeTable[i]);
        totalSlotWeight += slotWeightTable[i];
      }
    }
    else {
      minPrefixSize = minPrefixSize_;
      maxPrefixSize = std::max(minPrefixSize_, maxPrefixSize_);
      bool isMultiSize = (maxPrefixSize > minPrefixSize);
      for (size_t p = minPrefixSize; p <= maxPrefixSize; p++) {
        size_t n = nSlots;
        // Only a real range of sizes takes its slot counts from the table or from 2^p; a single
        // size keeps the nSlots passed in.
        if (isMultiSize)
          n = (prefixSlotCntTable_ ? prefixSlotCntTable_[p - minPrefixSize]
                                   : (size_t(1) << p));
        prefixSlotCntTable.push_back(n);
        maxSlots = std::max(maxSlots, n);
      }
      // Sized for the largest slot count of any prefix size, so setPrefixSize() can switch between
      // sizes without resizing.
      slotPrefixSizeTable.resize(maxSlots);
      slotWeightTable.resize(maxSlots);
    }
    slotBitsTable.resize(maxSlots);
    slotBaseTable.resize(maxSlots);
    // One entry more than there are symbols, because the running sums made by updateTables_() need
    // a place for the grand total.
    symbolCntTable.resize(nSymbols + 1);
    symbolWeightTable.resize(nSymbols + 1);
    symbolSlotNumTable.resize(nSymbols, 0);
    symbolSizeTable.resize(nSymbols, 1);
    if (!slotPrefixSizeTable_)
      setPrefixSize(minPrefixSize);
    clear();
  }

  EncodeTable::~EncodeTable()
  {
  }

  // Switches to n-bit prefixes with equal slot weights. A fixed layout has the range 0 to 0, so
  // every n is rejected there and its prefix sizes can't be overwritten. slotBitsTable is left as
  // it is; the caller has to fill it for the new slot count.
  void EncodeTable::setPrefixSize(size_t n)
  {
    if (n < 1)
      throw Exception("EncodeTable::setPrefixSize(): prefix size < 1");
    if (n < minPrefixSize || n > maxPrefixSize)
      throw Exception("EncodeTable::setPrefixSize(): "
                      "prefix size is out of range");
    size_t cnt = prefixSlotCntTable[n - minPrefixSize];
    if (cnt < 1)
      throw Exception("EncodeTable::setPrefixSize(): nSlots < 1");
    nSlots = cnt;
    for (size_t i = 0; i < nSlots; i++) {
      slotPrefixSizeTable[i] = n;
      slotWeightTable[i] = 1;
    }
    totalSlotWeight = nSlots;
  }

  void EncodeTable::clear()
  {
    std::fill(slotBitsTable.begin(), slotBitsTable.end(), size_t(0));
    std::fill(slotBaseTable.begin(), slotBaseTable.end(), uint32_t(0));
    // Statistics are non-zero only below nSymbolsUsed + 1 (the running sums
    // of an interrupted update reach that far), and the symbol tables are
    // read only below nSymbolsEncoded; the rest is already in its cleared
    // state, which saves clearing 131072-symbol tables for every block.
    size_t nStats = std::min(nSymbolsUsed + 1, nSymbols + 1);
    std::fill(symbolCntTable.begin(), symbolCntTable.begin() + nStats,
              uint32_t(0));
    std::fill(symbolWeightTable.begin(), symbolWeightTable.begin() + nStats,
              uint32_t(0));
    std::fill(symbolSlotNumTable.begin(),
              symbolSlotNumTable.begin() + nSymbolsEncoded, uint8_t(0));
    std::fill(symbolSizeTable.begin(),
              symbolSizeTable.begin() + nSymbolsEncoded, uint8_t(1));
    nSymbolsUsed = 0;
    nSymbolsEncoded = 0;
  }

  // The limit is the range covered by the last layout, not nSymbols, so after clear() every symbol
  // is refused until the next update.
  unsigned int EncodeTable::getSymbolSlotIndex(unsigned int symbol) const
  {
    if (symbol >= nSymbolsEncoded)
      throw Exception("internal error: encoding invalid symbol");
    return symbolSlotNumTable[symbol];
  }

  // Prices the layout in slotBitsTable; symbolCntTable and symbolWeightTable must already hold
  // running sums. Counts 5, 3, 1 become 0, 5, 8, 9; with 2-bit prefixes and extra bits 0 and 1 the
  // slots cost 5 * 2 + 4 * 3 = 22.
  size_t EncodeTable::calculateEncodedSize_() const
  {
    const uint32_t *cnt = symbolCntTable.data();
    size_t n = nSymbolsUsed;
    size_t a = 0;
    size_t cost = 0;
    for (size_t s = 0; s < nSlots; s++) {
      size_t b = slotBitsTable[s];
      size_t e = a + (size_t(1) << b);
      cost +=
          size_t(cnt[std::min(e, n)] - cnt[a]) * (slotPrefixSizeTable[s] + b);
      if (e >= n)
        return cost;
      a = e;
    }
    // Symbols beyond the last slot are charged their weights, so a layout that falls short is
    // priced rather than rejected.
    return cost + (symbolWeightTable[n] - symbolWeightTable[a]);
  }

  // A failure can leave the statistics half turned into running sums, so everything is cleared
  // before the exception goes on to the caller.
  void EncodeTable::updateTables(bool fastMode)
  {
    try {
      updateTables_(fastMode);
    }
    catch (...) {
      clear();
      throw;
    }
  }

  // Turns the gathered statistics into a layout: running sums first, then an optimizer run per
  // prefix size, then the per-symbol tables from the cheapest result. The statistics are consumed
  // and start again from zero.
  void EncodeTable::updateTables_(bool fastMode)
  {
    size_t n = nSymbolsUsed;
    // Occurrences and weights become running sums over the symbols below i.
    {
      uint32_t c = 0;
      uint32_t w = 0;
      for (size_t i = 0; i <= n; i++) {
        uint32_t tc = symbolCntTable[i];
        uint32_t tw = symbolWeightTable[i];
        symbolCntTable[i] = c;
        symbolWeightTable[i] = w;
        c += tc;
        w += tw;
      }
    }
    bool isMultiSize = (maxPrefixSize > minPrefixSize);
    size_t bestCost = size_t(-1);
    size_t bestPrefixSize = minPrefixSize;
    std::vector<size_t> bestBits(slotBitsTable);
    for (size_t p = minPrefixSize; p <= maxPrefixSize; p++) {
      if (isMultiSize)
        setPrefixSize(p);
      // With 2^p slots of at most 15 extra bits, p-bit prefixes reach 2^(15 + p) symbols. The
      // limit grows with p, so if the largest size is too small, all the others were too. p is 0
      // only for a fixed layout, which skips this test.
      if (p != 0 && (size_t(1) << (15 + p)) < n) {
        if (p == maxPrefixSize)
          throw Exception("internal error in EncodeTable::updateTables()");
        continue;
      }
      size_t cost =
          (fastMode ? optimizeSlotBitsTable_fast() : optimizeSlotBitsTable());
      // The charge per slot makes a longer prefix earn its larger table: 32 slots must save more
      // than 64 over 16 slots, as a tie keeps the shorter prefix.
      if (isMultiSize)
        cost += 4 * nSlots;
      if (cost < bestCost) {
        bestCost = cost;
        bestPrefixSize = p;
        bestBits = slotBitsTable;
      }
    }
    // The loop leaves the last size tried in place, so the prefix sizes and nSlots must be set
    // back to match bestBits.
    if (isMultiSize)
      setPrefixSize(bestPrefixSize);
    slotBitsTable = bestBits;
    // Symbol tables from the chosen layout.
    size_t b = 0;
    for (size_t s = 0; s < nSlots; s++) {
      slotBaseTable[s] = uint32_t(b);
      size_t bits = slotBitsTable[s];
      size_t e = std::min(b + (size_t(1) << bits), nSymbols);
      uint8_t size = uint8_t(slotPrefixSizeTable[s] + bits);
      // Slots may run past the alphabet. With 10 symbols and slots of 4, the third slot covers
      // only 8 and 9, and a fourth would start at 12 with e = 10, a reversed range that must not
      // reach std::fill.
      if (b < e) {
        std::fill(symbolSlotNumTable.begin() + b,
                  symbolSlotNumTable.begin() + e, uint8_t(s));
        std::fill(symbolSizeTable.begin() + b, symbolSizeTable.begin() + e,
                  size);
      }
      b += (size_t(1) << bits);
    }
    nSymbolsEncoded = std::min(b, nSymbols);
    std::fill(symbolCntTable.begin(), symbolCntTable.begin() + (n + 1),
              uint32_t(0));
    std::fill(symbolWeightTable.begin(), symbolWeightTable.begin() + (n + 1),
              uint32_t(0));
    nSymbolsUsed = 0;
  }

  // Dynamic programming from the last slot to the first. While slot s is handled, fNext[k] is the
  // lowest cost found for symbols k and up with the slots after s, and fCur[k] the same with slot
  // s included. The choices are recorded and then followed forward from symbol 0. Costs are kept
  // in 32 bits, so the total must fit.
  size_t EncodeTable::optimizeSlotBitsTable()
  {
    std::fill(slotBitsTable.begin(), slotBitsTable.begin() + nSlots, size_t(0));
    size_t n = nSymbolsUsed;
    if (n == 0)
      return 0;
    // Each slot covers at least one symbol, so no more than n slots can matter.
    size_t m = std::min(nSlots, n);
    const uint32_t *cnt = symbolCntTable.data();
    const uint32_t *wt = symbolWeightTable.data();
    // z(k): a slot starting at k with fewer extra bits would cover only
    // symbols that never occur: the largest z (at most 15) with
    // k + 2^z + 2^z at most the first symbol from k on that occurs (there
    // is one: symbol n - 1). a(k): the fewest extra bits that reach the end
    // from k, at most 15. Both from the bit length of a difference.
    zTable.resize(n);
    aTable.resize(n);
    size_t nextUsed = n - 1;
    for (size_t k = n; k-- > 0;) {
      if (cnt[k + 1] != cnt[k])
        nextUsed = k;
      size_t g = nextUsed - k;
      size_t z = (g >= 2 ? size_t(63 - __builtin_clzll(uint64_t(g))) : 0);
      zTable[k] = uint8_t(std::min(z, size_t(15)));
      size_t r = n - k;
      // This is the base-2 logarithm of r, rounded up: 5 symbols left give 3 bits, since 4 would
      // be too few and 8 is enough.
      size_t a = (r >= 2 ? size_t(64 - __builtin_clzll(uint64_t(r - 1))) : 0);
      aTable[k] = uint8_t(std::min(a, size_t(15)));
    }
    size_t rowBytes = (m + 1) / 2;
    // One 4-bit choice per start and slot, even slots in the low half of the byte. The choices are
    // ORed in, so the table has to start at zero.
    decisionTable.assign(n * rowBytes, 0);
    const uint32_t infinite = 0xFFFFFFFFU;
    fNext.resize(n + 1);
    fCur.assign(n + 1, infinite);
    // With no slots left, the remaining symbols cost their weights.
    for (size_t k = 0; k <= n; k++)
      fNext[k] = wt[n] - wt[k];
    for (size_t s = m; s-- > 0;) {
      // Starts that slot s cannot have (before s, beyond kMax, or with more
      // one bits than slots before it) stay infinite.
      size_t prefixSize = slotPrefixSizeTable[s];
      // The s slots before this one cover at most 2^15 symbols each, so slot 0 can start only at 0
      // and slot 1 no later than 32768.
      size_t kMax = std::min(n - 1, s << 15);
      std::fill(fCur.begin(), fCur.begin() + std::min(s, n), infinite);
      std::fill(fCur.begin() + std::min(kMax + 1, n), fCur.end(), infinite);
      // Must follow the fill above, which also overwrites entry n: with no symbols left there is
      // nothing to pay.
      fCur[n] = 0;
      for (size_t k = s; k <= kMax; k++) {
        // A start is a sum of s powers of two and so has at most s one bits. Slot 1 can't start at
        // 3, for instance, which takes two slots to reach.
        if (bitCount(k) > s) {
          fCur[k] = infinite;
          continue;
        }
        size_t a = aTable[k];
        size_t bestCost = size_t(-1);
        size_t bestBits = 0;
        for (size_t b = zTable[k]; b <= a; b++) {
          // From a possible start, each end tried is a possible start for the next slot or is n,
          // so fNext[e] is never the infinite marker here.
          size_t e = std::min(k + (size_t(1) << b), n);
          size_t cost = size_t(cnt[e] - cnt[k]) * (prefixSize + b) + fNext[e];
          if (cost < bestCost) {
            bestCost = cost;
            bestBits = b;
          }
        }
        fCur[k] = uint32_t(bestCost);
        decisionTable[k * rowBytes + (s >> 1)] |=
            uint8_t(bestBits << ((s & 1) * 4));
      }
      fNext.swap(fCur);
    }
    size_t totalCost = fNext[0];
    size_t k = 0;
    // Slots not reached before k gets to n keep the 0 bits set at the top.
    for (size_t s = 0; s < m && k < n; s++) {
      size_t b = (decisionTable[k * rowBytes + (s >> 1)] >> ((s & 1) * 4)) & 15;
      slotBitsTable[s] = b;
      k += (size_t(1) << b);
    }
    // Of the layouts of equal cost, prefer fewer extra bits in later slots.
    for (size_t s = nSlots; s-- > 0;) {
      while (slotBitsTable[s] > 0) {
        slotBitsTable[s]--;
        if (calculateEncodedSize_() != totalCost) {
          slotBitsTable[s]++;
          break;
        }
      }
    }
    return totalCost;
  }

  // Local search instead of the full table: a first guess by weight, then changes kept only if
  // they lower the cost. As each round must strictly lower it, the loop ends.
  size_t EncodeTable::optimizeSlotBitsTable_fast()
  {
    std::fill(slotBitsTable.begin(), slotBitsTable.begin() + nSlots, size_t(0));
    if (nSymbolsUsed == 0)
      return 0;
    splitByWeight_();
    size_t r = calculateEncodedSize_();
    r = climbSingleSteps_(r);
    bool isImproved = true;
    while (isImproved) {
      isImproved = false;
      r = trySlotSwaps_(r, isImproved);
      r = trySlotWindows_(r, isImproved);
    }
    return trimFreeBits_(r);
  }

  // Gives each slot in turn the size whose share of the remaining occurrences is closest to its
  // share of the remaining weight. With weights 4, 2, 1, 1 the first slot aims at 4/8 of all
  // occurrences and the second at 2/4 of what is left.
  void EncodeTable::splitByWeight_()
  {
    const size_t n = nSymbolsUsed;
    const uint32_t *cnt = symbolCntTable.data();
    size_t t = cnt[n];
    size_t h = totalSlotWeight;
    size_t o = 0;
    for (size_t i = 0; i < nSlots; i++) {
      // Nothing left to cover; this also keeps t from being zero in the division below.
      if (t == 0) {
        slotBitsTable[i] = 0;
        continue;
      }
      if (i == nSlots - 1) {
        // The last slot takes all that is left.
        size_t v = 0;
        while (v <= 15
               && size_t(cnt[std::min(o + (size_t(1) << v), n)] - cnt[o]) < t) {
          v++;
        }
        if (v > 15) {
          throw Exception("internal error in "
                          "EncodeTable::optimizeSlotBitsTable()");
        }
        slotBitsTable[i] = v;
        break;
      }
      size_t slotsLeft = nSlots - i - 1;
      bool haveBest = false;
      uint64_t bestDist = 0;
      size_t bestJ = 0;
      // Shares are fixed-point fractions scaled by 2^24, so one half is 8388608.
      int64_t target = int64_t((uint64_t(slotWeightTable[i]) << 24) / h);
      for (size_t j = 0; j < 16; j++) {
        size_t e = std::min(o + (size_t(1) << j), n);
        // Passes over sizes so small that the slots after this one, even at 2^15 symbols each,
        // could not reach n.
        if (e + (slotsLeft << 15) < n)
          continue;
        uint64_t bigE = uint64_t(cnt[e] - cnt[o]) << 24;
        int64_t d = int64_t(bigE / t) - target;
        uint64_t dist = uint64_t(d < 0 ? -d : d);
        if (!haveBest || dist < bestDist || (dist == bestDist && bigE < t)) {
          haveBest = true;
          bestDist = dist;
          bestJ = j;
        }
      }
      slotBitsTable[i] = bestJ;
      size_t e = std::min(o + (size_t(1) << bestJ), n);
      h -= slotWeightTable[i];
      t -= size_t(cnt[e] - cnt[o]);
      o = e;
    }
  }

  // Repeatedly applies the one-bit change to a single slot that saves the most, until none saves
  // anything. Raising and lowering alternate twice, since one can open up savings for the other.
  size_t EncodeTable::climbSingleSteps_(size_t r)
  {
    static const int steps[4] = { 1, -1, 1, -1 };
    for (int step : steps) {
      while (true) {
        size_t bestCost = r;
        // nSlots stands for no improving slot found.
        size_t bestSlot = nSlots;
        for (size_t s = 0; s < nSlots; s++) {
          if ((step > 0 && slotBitsTable[s] >= 15)
              || (step < 0 && slotBitsTable[s] == 0)) {
            continue;
          }
          slotBitsTable[s] = size_t(int(slotBitsTable[s]) + step);
          size_t c = calculateEncodedSize_();
          slotBitsTable[s] = size_t(int(slotBitsTable[s]) - step);
          if (c < bestCost) {
            bestCost = c;
            bestSlot = s;
          }
        }
        if (bestSlot >= nSlots)
          break;
        slotBitsTable[bestSlot] = size_t(int(slotBitsTable[bestSlot]) + step);
        r = bestCost;
      }
    }
    return r;
  }

  // Exchanges the extra bits of two slots, which also moves the starts of the slots between them.
  // A better exchange is kept at once and later pairs build on it. isImproved is only ever set
  // here; the caller resets it.
  size_t EncodeTable::trySlotSwaps_(size_t r, bool& isImproved)
  {
    for (size_t j = 0; j < nSlots; j++) {
      for (size_t k = j + 1; k < nSlots; k++) {
        if (slotBitsTable[j] == slotBitsTable[k])
          continue;
        std::swap(slotBitsTable[j], slotBitsTable[k]);
        size_t c = calculateEncodedSize_();
        if (c < r) {
          r = c;
          isImproved = true;
        }
        else {
          std::swap(slotBitsTable[j], slotBitsTable[k]);
        }
      }
    }
    return r;
  }

  // Tries joint changes to up to three neighbouring slots, which can find savings that no single
  // step shows. The window moves from the end to the front, where it shrinks to two slots and then
  // one.
  size_t EncodeTable::trySlotWindows_(size_t r, bool& isImproved)
  {
    for (size_t o = nSlots; o >= 1; o--) {
      size_t first = (o >= 3 ? o - 3 : 0);
      size_t nWin = o - first;
      int orig[3] = { 0, 0, 0 };
      for (size_t i = 0; i < nWin; i++)
        orig[i] = int(slotBitsTable[first + i]);
      // Each slot of the window -1, 0 or +1: combination c gives slot i
      // the digit i of c in base 3 (the last slot lowest).
      size_t bestCost = r;
      int bestCombo = -1;
      int nCombos = (nWin == 3 ? 27 : (nWin == 2 ? 9 : 3));
      for (int combo = 0; combo < nCombos; combo++) {
        int c = combo;
        bool isValid = true;
        int v[3] = { 0, 0, 0 };
        // Combination 5 is 012 in base 3: the last slot gets +1, the middle one 0 and the first
        // -1.
        for (size_t i = nWin; i-- > 0;) {
          v[i] = orig[i] + (c % 3) - 1;
          c /= 3;
          if (v[i] < 0 || v[i] > 15)
            isValid = false;
        }
        if (!isValid)
          continue;
        for (size_t i = 0; i < nWin; i++)
          slotBitsTable[first + i] = size_t(v[i]);
        size_t cost = calculateEncodedSize_();
        if (cost < bestCost) {
          bestCost = cost;
          bestCombo = combo;
        }
      }
      // The table still holds the last valid combination tried, so the original bits go back
      // before the best one, if any, is applied.
      for (size_t i = 0; i < nWin; i++)
        slotBitsTable[first + i] = size_t(orig[i]);
      if (bestCombo >= 0) {
        int c = bestCombo;
        for (size_t i = nWin; i-- > 0;) {
          slotBitsTable[first + i] = size_t(orig[i] + (c % 3) - 1);
          c /= 3;
        }
        r = bestCost;
        isImproved = true;
      }
    }
    return r;
  }

  // Lowers extra bits from the last slot forward as long as the cost doesn't rise. Unlike the
  // climbing steps it also accepts equal cost, so bits that save nothing are dropped.
  size_t EncodeTable::trimFreeBits_(size_t r)
  {
    for (size_t s = nSlots; s-- > 0;) {
      while (slotBitsTable[s] > 0) {
        slotBitsTable[s]--;
        size_t c = calculateEncodedSize_();
        if (c > r) {
          slotBitsTable[s]++;
          break;
        }
        r = c;
      }
    }
    return r;
  }

}  // namespace Vi128Radazuvo
