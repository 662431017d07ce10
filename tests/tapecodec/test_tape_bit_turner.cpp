// Turned bits: which readings of a block that failed its CRC are tried, in
// what order, within how many candidates, and what the CRC then can and
// cannot tell.

#include "tapecodec/TapeBitTurner.hpp"
#include "tapecodec/TapeFormat.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

using Tamrovex::TapeBitTurner;

namespace {

  // A block of n random bytes and its CRC, read with the bits at errors
  // turned; doubts: 0.1 everywhere but at the ranked places, most doubtful
  // first.
  struct Reading {
    std::vector<unsigned char> truth;
    uint16_t truthCrc = 0;
    std::vector<unsigned char> data;
    uint16_t storedCrc = 0;
    std::vector<float> doubts;
  };

  void flip(Reading& r, size_t bit)
  {
    const size_t dataBits = r.data.size() * 8U;
    if (bit < dataBits)
      r.data[bit / 8U] =
          (unsigned char) (r.data[bit / 8U] ^ (1U << (bit % 8U)));
    else
      r.storedCrc = uint16_t(r.storedCrc ^ (1U << (bit - dataBits)));
  }

  Reading readingOf(size_t n, unsigned seed, const std::vector<size_t>& errors,
                    const std::vector<size_t>& ranked)
  {
    std::mt19937 rng(seed);
    Reading r;
    for (size_t i = 0; i < n; i++)
      r.truth.push_back((unsigned char) (rng() & 0xFFU));
    r.truthCrc = Tamrovex::updateTapeCRC(0, r.truth.data(), n);
    r.data = r.truth;
    r.storedCrc = r.truthCrc;
    for (size_t b : errors)
      flip(r, b);
    r.doubts.assign(n * 8U + 16U, 0.1F);
    for (size_t k = 0; k < ranked.size(); k++)
      r.doubts[ranked[k]] = 2.0F - 0.1F * float(k);
    return r;
  }

}  // namespace

// The CRC is linear: the CRC of a message with one bit turned is its CRC
// xor that bit's own.
TEST(TapeBitTurner, ABitChangesTheCrcByItsOwn)
{
  std::vector<uint8_t> m(40);
  for (size_t i = 0; i < m.size(); i++)
    m[i] = uint8_t(i * 37U + 11U);
  const uint16_t base = Tamrovex::updateTapeCRC(0, m.data(), m.size());
  for (size_t bit :
       { size_t(0), size_t(7), size_t(8), size_t(170), size_t(319) }) {
    std::vector<uint8_t> t(m);
    t[bit / 8U] = uint8_t(t[bit / 8U] ^ (1U << (bit % 8U)));
    EXPECT_EQ(Tamrovex::updateTapeCRC(0, t.data(), t.size()),
              uint16_t(base ^ TapeBitTurner::crcOfBit(m.size(), bit)))
        << bit;
  }
}

// Which candidate reads the block, and how many are tried first: subset m
// turns rank r where bit r of m is set.
TEST(TapeBitTurner, TriesTheMostDoubtfulBitsInAFixedOrder)
{
  const size_t n = 256U;
  const size_t crcBit = n * 8U + 9U;  // bit 1 of the CRC's high byte
  const struct {
    const char *what;
    std::vector<size_t> errors;
    std::vector<size_t> ranked;
    int limit;
    bool matched;
    int tried;
  } cases[] = {
    { "the most doubtful bit", { 1000 }, { 1000, 5, 6, 7 }, 21, true, 1 },
    { "the second", { 1000 }, { 5, 1000, 6, 7 }, 21, true, 2 },
    { "ranks 1 and 3", { 40, 900 }, { 40, 3, 900, 7 }, 21, true, 5 },
    { "all four", { 1, 2, 3, 4 }, { 4, 3, 2, 1 }, 21, true, 15 },
    { "a CRC bit", { crcBit }, { 8, crcBit, 9, 10 }, 21, true, 2 },
    { "the fifth rank: no candidate reads it",
      { 12 },
      { 1, 2, 3, 4, 12 },
      21,
      false,
      15 },
    { "a candidate past the limit",
      { 40, 900 },
      { 40, 3, 900, 7 },
      4,
      false,
      4 },
    { "no candidate left", { 1000 }, { 1000 }, 0, false, 0 },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reading r = readingOf(n, 5, c.errors, c.ranked);
    const std::vector<unsigned char> asRead = r.data;
    const uint16_t crcAsRead = r.storedCrc;
    bool matched = false;
    EXPECT_EQ(
        TapeBitTurner::turn(r.data, r.storedCrc, r.doubts, c.limit, matched),
        c.tried);
    EXPECT_EQ(matched, c.matched);
    if (c.matched) {
      EXPECT_EQ(r.data, r.truth);
      EXPECT_EQ(r.storedCrc, r.truthCrc);
    }
    else {
      EXPECT_EQ(r.data, asRead);
      EXPECT_EQ(r.storedCrc, crcAsRead);
    }
  }
}

// The CRC (x + 1 times a primitive polynomial of degree 15) detects every
// pattern of up to three bits in a block: a reading with e errors, s of its
// bits turned, passes wrongly only when e + s >= 4. Random blocks of every
// length a block has, random patterns: none with e + s <= 3 passes; with
// e = 3, s = 1 the turner does accept a wrong block where the four bits
// make a codeword, which is why each candidate counts in the bound.
TEST(TapeBitTurner, AWrongBlockPassesOnlyWithFourBitsWrongInAll)
{
  std::mt19937 rng(77);
  int wrongWithThree = 0;
  for (int trial = 0; trial < 3000; trial++) {
    const size_t n = 2U + size_t(rng() % 255U);
    const size_t bits = n * 8U + 16U;
    std::set<size_t> chosen;
    while (chosen.size() < 4U)
      chosen.insert(size_t(rng() % bits));
    std::vector<size_t> all(chosen.begin(), chosen.end());
    const size_t errorCount = 1U + size_t(trial % 3);  // 1 ... 3
    std::vector<size_t> errors(all.begin(), all.begin() + long(errorCount));
    // The turned ones are the other bits, ranked first: e + s <= 4, and
    // <= 3 unless errorCount is 3.
    std::vector<size_t> ranked(all.begin() + long(errorCount), all.end());
    Reading r = readingOf(n, unsigned(trial), errors, ranked);
    bool matched = false;
    TapeBitTurner::turn(r.data, r.storedCrc, r.doubts,
                        int((1U << ranked.size()) - 1U), matched);
    if (matched)
      wrongWithThree++;
    EXPECT_TRUE(!matched || errorCount == 3U) << "trial " << trial;
  }
  EXPECT_EQ(wrongWithThree, 0);  // four random bits: no codeword here
  // Three errors and the fourth bit of a codeword of weight 4 ranked first:
  // that one turned bit passes the CRC with the block still wrong.
  const size_t n = 256U;
  const size_t bits = n * 8U + 16U;
  auto effect = [n](size_t b) {
    return (b < n * 8U ? TapeBitTurner::crcOfBit(n, b)
                       : uint16_t(1U << (b - n * 8U)));
  };
  std::vector<size_t> at(65536U, bits);  // the bit of each effect
  for (size_t b = 0; b < bits; b++)
    at[effect(b)] = b;
  const uint16_t two = uint16_t(effect(10) ^ effect(300));
  size_t third = 301;
  while (third < bits && at[uint16_t(two ^ effect(third))] >= bits)
    third++;
  ASSERT_LT(third, bits);
  const size_t fourth = at[uint16_t(two ^ effect(third))];
  Reading r = readingOf(n, 9, { 10, 300, third }, { fourth });
  bool matched = false;
  EXPECT_EQ(TapeBitTurner::turn(r.data, r.storedCrc, r.doubts, 1, matched), 1);
  EXPECT_TRUE(matched);
  EXPECT_NE(r.data, r.truth);
}

TEST(TapeBitTurner, ResidualDoubtIsTheLargestLeftAfterTheTurnedBits)
{
  EXPECT_EQ(TapeBitTurner::residualDoubt({ 0.5F, 3.0F, 0.2F }), 0.0F);
  EXPECT_EQ(TapeBitTurner::residualDoubt(
                { 0.1F, 3.0F, 2.0F, 0.7F, 1.5F, 0.9F, 0.3F }),
            0.7F);
}
