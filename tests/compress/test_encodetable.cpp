// Slot layouts: the exact optimiser against an exhaustive search, the fast
// one against the same bound, symbol tables after an update, and the
// failure messages.

#include "compress/EncodeTable.hpp"
#include "common/Exception.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

  using Vi128Radazuvo::EncodeTable;

  struct Stats {
    std::vector<size_t> cnt;     // occurrences per symbol
    std::vector<size_t> weight;  // summed weights per symbol
  };

  // Cost of a layout: covered symbols cost prefix + extra bits each, the
  // uncovered rest its weight. 'cnt' and 'wt' are running sums.
  size_t layoutCost(const std::vector<size_t>& cnt,
                    const std::vector<size_t>& wt,
                    const std::vector<size_t>& prefix,
                    const std::vector<size_t>& bits)
  {
    size_t n = cnt.size() - 1;
    size_t a = 0;
    size_t cost = 0;
    for (size_t s = 0; s < bits.size(); s++) {
      size_t e = a + (size_t(1) << bits[s]);
      cost += (cnt[std::min(e, n)] - cnt[a]) * (prefix[s] + bits[s]);
      if (e >= n)
        return cost;
      a = e;
    }
    return cost + wt[n] - wt[a];
  }

  size_t layoutCost(const Stats& st, const std::vector<size_t>& prefix,
                    const std::vector<size_t>& bits)
  {
    std::vector<size_t> cnt(1, 0), wt(1, 0);
    for (size_t i = 0; i < st.cnt.size(); i++) {
      cnt.push_back(cnt.back() + st.cnt[i]);
      wt.push_back(wt.back() + st.weight[i]);
    }
    return layoutCost(cnt, wt, prefix, bits);
  }

  // Smallest cost over every layout with extra bits 0 ... 15 per slot.
  size_t bestCost(const Stats& st, const std::vector<size_t>& prefix)
  {
    std::vector<size_t> cnt(1, 0), wt(1, 0);
    for (size_t i = 0; i < st.cnt.size(); i++) {
      cnt.push_back(cnt.back() + st.cnt[i]);
      wt.push_back(wt.back() + st.weight[i]);
    }
    size_t nSlots = prefix.size();
    std::vector<size_t> bits(nSlots, 0);
    size_t best = size_t(-1);
    while (true) {
      best = std::min(best, layoutCost(cnt, wt, prefix, bits));
      size_t i = 0;
      while (i < nSlots && bits[i] == 15)
        bits[i++] = 0;
      if (i == nSlots)
        return best;
      bits[i]++;
    }
  }

  uint32_t nextRandom(uint32_t& x)
  {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }

  Stats randomStats(uint32_t seed, size_t nUsed, size_t nEvents)
  {
    Stats st;
    st.cnt.assign(nUsed, 0);
    st.weight.assign(nUsed, 0);
    for (size_t i = 0; i < nEvents; i++) {
      // Skewed towards small symbols, as offsets and lengths are.
      uint32_t r = nextRandom(seed);
      size_t sym =
          (r % 3 == 0 ? (r >> 8) % nUsed : (r >> 8) % (1 + (r >> 20) % nUsed));
      st.cnt[sym]++;
      st.weight[sym] += 4 + (r >> 28);
    }
    st.cnt[nUsed - 1]++;  // the highest symbol occurs
    st.weight[nUsed - 1] += 10;
    return st;
  }

  void feed(EncodeTable& t, const Stats& st)
  {
    for (size_t i = 0; i < st.cnt.size(); i++) {
      // Split each symbol's weight over its occurrences.
      size_t w = st.weight[i];
      for (size_t j = 0; j < st.cnt[i]; j++) {
        size_t part = (j + 1 == st.cnt[i] ? w : w / st.cnt[i]);
        t.addSymbol((unsigned int) i, part);
        w -= part;
      }
    }
  }

  std::vector<size_t> layoutOf(const EncodeTable& t)
  {
    std::vector<size_t> bits;
    for (size_t s = 0; s < t.getSlotCnt(); s++)
      bits.push_back(t.getSlotSize((unsigned int) s));
    return bits;
  }

  std::vector<size_t> prefixesOf(const EncodeTable& t)
  {
    std::vector<size_t> p;
    for (size_t s = 0; s < t.getSlotCnt(); s++)
      p.push_back(t.getSlotPrefixSize((unsigned int) s));
    return p;
  }

  // Bases, slots and sizes of the symbol tables agree with the layout.
  void checkSymbolTables(const EncodeTable& t, size_t nSymbols)
  {
    size_t b = 0;
    for (size_t s = 0; s < t.getSlotCnt(); s++) {
      EXPECT_EQ(t.getSlotBase((unsigned int) s), b) << "slot " << s;
      size_t bits = t.getSlotSize((unsigned int) s);
      for (size_t i = b; i < b + (size_t(1) << bits) && i < nSymbols; i++) {
        ASSERT_EQ(t.getSymbolSlotIndex((unsigned int) i), s) << i;
        ASSERT_EQ(t.getSymbolSize((unsigned int) i),
                  t.getSlotPrefixSize((unsigned int) s) + bits)
            << i;
      }
      b += size_t(1) << bits;
    }
    EXPECT_EQ(t.getSymbolsEncoded(), std::min(b, nSymbols));
  }

}  // namespace

TEST(EncodeTable, ExactOptimiserFindsTheCheapestLayout)
{
  const size_t lengthPrefixes[4] = { 1, 2, 3, 4 };
  for (uint32_t seed = 1; seed <= 12; seed++) {
    size_t nUsed = 2 + (seed * 37) % 120;
    Stats st = randomStats(seed, nUsed, 40 + seed * 13);
    for (bool perSlot : { true, false }) {
      EncodeTable t(4, 200, perSlot ? lengthPrefixes : nullptr, perSlot ? 0 : 2,
                    perSlot ? 0 : 2);
      feed(t, st);
      t.updateTables(false);
      std::vector<size_t> prefix = prefixesOf(t);
      EXPECT_EQ(layoutCost(st, prefix, layoutOf(t)), bestCost(st, prefix))
          << "seed " << seed << (perSlot ? " per-slot" : " fixed");
      checkSymbolTables(t, 200);
      // The fast heuristic can only do as well or worse.
      feed(t, st);
      t.updateTables(true);
      EXPECT_GE(layoutCost(st, prefix, layoutOf(t)), bestCost(st, prefix));
      checkSymbolTables(t, 200);
    }
  }
}

TEST(EncodeTable, MultiSizeTableChargesFourBitsPerSlot)
{
  // Prefix sizes 1 and 2 with 2 and 4 slots: the chosen size minimises the
  // layout cost plus 4 bits for each transmitted slot.
  const size_t slotCounts[2] = { 2, 4 };
  for (uint32_t seed = 20; seed < 30; seed++) {
    Stats st = randomStats(seed, 3 + seed % 50, 30 + (seed % 4) * 200);
    EncodeTable t(4, 100, nullptr, 1, 2, slotCounts);
    feed(t, st);
    t.updateTables(false);
    size_t best = size_t(-1);
    for (size_t p = 1; p <= 2; p++) {
      std::vector<size_t> prefix(slotCounts[p - 1], p);
      best = std::min(best, bestCost(st, prefix) + 4 * prefix.size());
    }
    std::vector<size_t> prefix = prefixesOf(t);
    EXPECT_EQ(layoutCost(st, prefix, layoutOf(t)) + 4 * prefix.size(), best)
        << "seed " << seed;
  }
}

TEST(EncodeTable, EmptyAndSingleSymbolStatistics)
{
  for (bool fast : { false, true }) {
    EncodeTable t(4, 4096, nullptr, 2, 2);
    // Nothing is encodable before the first update.
    EXPECT_EQ(t.getSymbolsEncoded(), size_t(0));
    EXPECT_EQ(t.getSymbolSize(0), size_t(8192));
    t.updateTables(fast);
    EXPECT_EQ(layoutOf(t), std::vector<size_t>(4, 0));
    EXPECT_EQ(t.getSymbolsEncoded(), size_t(4));
    // One symbol 0, however often: every slot stays at 0 extra bits.
    for (int i = 0; i < 50; i++)
      t.addSymbol(0, 9);
    t.updateTables(fast);
    EXPECT_EQ(layoutOf(t), std::vector<size_t>(4, 0));
    EXPECT_EQ(t.getSymbolSize(3), size_t(2));
  }
}

TEST(EncodeTable, UncoverableSymbols)
{
  // One slot of at most 15 extra bits cannot reach symbol 40000.
  EncodeTable t(1, 65536, nullptr, 1, 1);
  t.addSymbol(40000, 30);
  t.addSymbol(1, 5);
  try {
    t.updateTables(true);
    ADD_FAILURE() << "fast optimiser covered symbol 40000";
  }
  catch (Tamrovex::Exception& e) {
    EXPECT_STREQ(e.what(),
                 "internal error in EncodeTable::optimizeSlotBitsTable()");
  }
  EXPECT_EQ(t.getSymbolsEncoded(), size_t(0));  // cleared
  // The exact optimiser leaves it uncovered at its weight.
  t.addSymbol(40000, 30);
  t.addSymbol(1, 5);
  t.updateTables(false);
  EXPECT_EQ(t.getSymbolSize(1), size_t(1 + 1));
  EXPECT_LT(t.getSymbolsEncoded(), size_t(40001));
  EXPECT_EQ(t.getSymbolSize(40000), size_t(8192));
  t.setUnencodedSymbolSize(23);
  EXPECT_EQ(t.getSymbolSize(40000), size_t(23));
  try {
    t.getSymbolSlotIndex(40000);
    ADD_FAILURE() << "no exception";
  }
  catch (Tamrovex::Exception& e) {
    EXPECT_STREQ(e.what(), "internal error: encoding invalid symbol");
  }
  // Two slots of one prefix bit cannot reach 65536 symbols at all.
  EncodeTable u(2, 131072, nullptr, 1, 1);
  u.addSymbol(131071, 1);
  try {
    u.updateTables(false);
    ADD_FAILURE() << "no exception";
  }
  catch (Tamrovex::Exception& e) {
    EXPECT_STREQ(e.what(), "internal error in EncodeTable::updateTables()");
  }
}

TEST(EncodeTable, ConstructorAndPrefixSizeErrors)
{
  const size_t prefixes[2] = { 1, 2 };
  const size_t counts[3] = { 4, 0, 16 };
  const struct {
    const char *message;
    void (*make)();
  } cases[] = {
    { "EncodeTable::EncodeTable(): nSymbols < 1",
      [] { EncodeTable t(4, 0, nullptr, 2, 2); } },
    { "EncodeTable::EncodeTable(): nSlots < 1",
      [] {
        const size_t p[1] = { 1 };
        EncodeTable t(0, 10, p);
      } },
    { "EncodeTable::setPrefixSize(): prefix size < 1",
      [] { EncodeTable t(4, 10, nullptr, 0, 0); } },
  };
  for (const auto& c : cases) {
    try {
      c.make();
      ADD_FAILURE() << "no exception for " << c.message;
    }
    catch (Tamrovex::Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EncodeTable t(4, 100, nullptr, 2, 4, counts);
  EXPECT_EQ(t.getSlotCnt(), size_t(4));
  const struct {
    size_t size;
    const char *message;
  } bad[] = {
    { 0, "EncodeTable::setPrefixSize(): prefix size < 1" },
    { 1, "EncodeTable::setPrefixSize(): prefix size is out of range" },
    { 5, "EncodeTable::setPrefixSize(): prefix size is out of range" },
    { 3, "EncodeTable::setPrefixSize(): nSlots < 1" },
  };
  for (const auto& b : bad) {
    try {
      t.setPrefixSize(b.size);
      ADD_FAILURE() << "no exception for size " << b.size;
    }
    catch (Tamrovex::Exception& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
  t.setPrefixSize(4);
  EXPECT_EQ(t.getSlotCnt(), size_t(16));
  EncodeTable lengths(2, 10, prefixes);
  EXPECT_EQ(lengths.getSlotPrefixSize(1), 2U);
}
