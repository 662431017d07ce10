#ifndef TAMROVEX_FUZZ_COMPRESS_REFERENCE_ENCODETABLE_HPP
#define TAMROVEX_FUZZ_COMPRESS_REFERENCE_ENCODETABLE_HPP

// Frozen reference copy of compress/EncodeTable.hpp (commit c6cedbb), the
// oracle of the compressor's reference checks
// (tests/compress/test_reference_compressor.cpp,
// fuzz/compress/fuzz_compress_reference.cpp). Only the namespace
// (TamrovexReference) and the include paths differ from that copy; it is
// part of no library of the programs. Change it only to follow an intended
// change of the compressor's output.

// Slot layout of one kind of value (match lengths, or the offsets of one
// length class) for a block of the compressed stream described in
// doc/compressed-stream.md. Values are handled as symbols: value - 1.
// Slot k covers symbols base(k) ... base(k) + 2^bits(k) - 1, base(0) = 0.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TamrovexReference {

  class EncodeTable {
   public:
    // With 'slotPrefixSizeTable' every slot has its own prefix size (the
    // length table); without it all slots share one prefix size chosen from
    // minPrefixSize ... maxPrefixSize, with the slot count of each size from
    // 'prefixSlotCntTable' (or 2^size when the range has several sizes, or
    // nSlots when it has one).
    EncodeTable(size_t nSlots_, size_t nSymbols_,
                const size_t *slotPrefixSizeTable_ = nullptr,
                size_t minPrefixSize_ = 0, size_t maxPrefixSize_ = 0,
                const size_t *prefixSlotCntTable_ = nullptr);
    virtual ~EncodeTable();
    void setPrefixSize(size_t n);
    // Forgets the layout and the statistics: nothing is encodable.
    void clear();
    // One occurrence of 'symbol'; 'weight' is the number of bits lost if the
    // symbol ends up without a code.
    inline void addSymbol(unsigned int symbol, size_t weight)
    {
      symbolCntTable[symbol]++;
      symbolWeightTable[symbol] += uint32_t(weight);
      if (symbol >= nSymbolsUsed)
        nSymbolsUsed = size_t(symbol) + 1;
    }
    // Chooses the layout from the statistics, rebuilds the symbol tables and
    // clears the statistics. On failure the table is cleared.
    void updateTables(bool fastMode = false);
    // Exact dynamic programming; fills slotBitsTable, returns the cost in bits.
    size_t optimizeSlotBitsTable();
    // Heuristic for large symbol ranges; fills slotBitsTable, returns the cost.
    size_t optimizeSlotBitsTable_fast();
    inline size_t getSymbolSize(unsigned int symbol) const
    {
      if (symbol < nSymbolsEncoded)
        return symbolSizeTable[symbol];
      return unencodedSymbolCost;
    }
    unsigned int getSymbolSlotIndex(unsigned int symbol) const;
    inline unsigned int getSlotSize(unsigned int slot) const
    {
      return (unsigned int) slotBitsTable[slot];
    }
    inline unsigned int getSlotPrefixSize(unsigned int slot) const
    {
      return (unsigned int) slotPrefixSizeTable[slot];
    }
    inline unsigned int getSlotBase(unsigned int slot) const
    {
      return slotBaseTable[slot];
    }
    inline size_t getSlotCnt() const
    {
      return nSlots;
    }
    inline size_t getSymbolsEncoded() const
    {
      return nSymbolsEncoded;
    }
    inline void setUnencodedSymbolSize(size_t n)
    {
      unencodedSymbolCost = n;
    }

   private:
    // Cost of the current slotBitsTable over the running sums.
    size_t calculateEncodedSize_() const;
    void updateTables_(bool fastMode);
    // The steps of optimizeSlotBitsTable_fast, each on slotBitsTable; r is
    // the cost of the layout so far, and each returns the new one.
    // The first layout: each slot takes the share of the occurrences that
    // its weight suggests.
    void splitByWeight_();
    // Hill climbing: the single change of one slot by +1 (then -1, twice
    // each) that saves most, while one saves.
    size_t climbSingleSteps_(size_t r);
    // Local search, setting isImproved when it saved: swaps of two slots,
    // and changes by -1 ... +1 of the last three slots of every prefix of
    // the layout.
    size_t trySlotSwaps_(size_t r, bool& isImproved);
    size_t trySlotWindows_(size_t r, bool& isImproved);
    // Removes bits that cost nothing, later slots first.
    size_t trimFreeBits_(size_t r);
    size_t nSlots;
    size_t nSymbols;
    size_t nSymbolsUsed;
    size_t nSymbolsEncoded;
    size_t totalSlotWeight;
    size_t unencodedSymbolCost;
    size_t minPrefixSize;
    size_t maxPrefixSize;
    size_t maxSlots;  // room in the per-slot arrays
    std::vector<size_t> prefixSlotCntTable;
    std::vector<size_t> slotPrefixSizeTable;
    std::vector<size_t> slotWeightTable;
    std::vector<size_t> slotBitsTable;
    std::vector<uint32_t> slotBaseTable;
    // Occurrences and weights per symbol; during updateTables they hold the
    // running sums Cnt[i] and Wt[i] over the symbols below i.
    std::vector<uint32_t> symbolCntTable;
    std::vector<uint32_t> symbolWeightTable;
    std::vector<uint8_t> symbolSlotNumTable;
    std::vector<uint8_t> symbolSizeTable;
    // Work area of the exact optimiser.
    std::vector<uint8_t> decisionTable;
    std::vector<uint32_t> fNext;
    std::vector<uint32_t> fCur;
    std::vector<uint8_t> zTable;
    std::vector<uint8_t> aTable;
  };

}  // namespace TamrovexReference

#endif  // TAMROVEX_FUZZ_COMPRESS_REFERENCE_ENCODETABLE_HPP
