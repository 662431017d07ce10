// Match lists of the search table against a brute-force search that follows
// the rules literally: nearest offset per length, per-length offset limits,
// strictly decreasing offsets, history before the stretch, and the
// extension of long matches.

#include "compress/LZSearchTable.hpp"
#include "compress/RadixTree.hpp"
#include "common/Exception.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

  typedef std::vector<unsigned char> Bytes;
  // Entries run from the longest match to the shortest with strictly decreasing distances, so two
  // lists can be compared directly with ==.
  typedef std::vector<std::pair<size_t, size_t>> MatchList;  // (length, D)

  // Fields are in the order of the LZSearchTable constructor arguments. maxOffs1 and maxOffs2
  // restrict only matches of length 1 and 2; maxOffs applies to every length.
  struct Params {
    size_t minLength, maxLength, maxSequenceLength, maxOffs1, maxOffs2, maxOffs;
  };

  const Params realParams = { 1, 128, 65535, 4096, 16384, 131072 };

  // The expected list of position p (absolute) for a stretch ending at end.
  MatchList bruteForceList(const Bytes& buf, size_t p, size_t end,
                           const Params& prm)
  {
    // A match may not run past the end of the stretch, so the last position can only have length
    // 1.
    size_t maxLen = std::min(prm.maxLength, end - p);
    // Nearest distance for every length, before the offset limits.
    std::vector<size_t> nearest(maxLen + 1, 0);
    size_t found = 0;
    // Distances are tried in ascending order, so the first one to reach a length is the nearest
    // for it. The bound d <= p lets the search go back before the stretch into the history.
    for (size_t d = 1; d <= p && d <= prm.maxOffs && found < maxLen; d++) {
      size_t l = 0;
      // The source may overlap the position itself: with d = 1 a run of equal bytes matches up to
      // maxLen.
      while (l < maxLen && buf[p - d + l] == buf[p + l])
        l++;
      // Only lengths not reached before are filled in. If d = 3 matches 3 bytes and d = 5 matches
      // 4, lengths 1 to 3 keep distance 3 and only length 4 gets 5.
      for (size_t k = found + 1; k <= l; k++)
        nearest[k] = d;
      found = std::max(found, l);
    }
    MatchList r;
    size_t closest = size_t(-1);
    // Needs minLength >= 1, since the unsigned l would wrap below zero otherwise. When fewer than
    // minLength bytes remain, the loop does not run and the list is empty.
    for (size_t l = maxLen; l >= prm.minLength; l--) {
      size_t d = nearest[l];
      if (d == 0 || (l == 1 && d > std::min(prm.maxOffs1, prm.maxOffs))
          || (l == 2 && d > std::min(prm.maxOffs2, prm.maxOffs))) {
        continue;
      }
      // A shorter match is listed only if it is nearer than every longer one already listed.
      // Distances 3, 3, 3, 5 for lengths 1 to 4 give (4, 5), (3, 3).
      if (d < closest) {
        r.push_back(std::make_pair(l, d));
        closest = d;
      }
    }
    return r;
  }

  MatchList tableList(const Vi128Radazuvo::LZSearchTable& t, size_t pos,
                      const Params& prm)
  {
    const unsigned int *m = t.getMatches(pos);
    MatchList r;
    if (!m[0])
      return r;
    // Lengths of 1024 or more do not fit the 10-bit length field, so with such a limit the first
    // entry takes two words: the plain length, then the distance shifted left by 10.
    if (prm.maxSequenceLength >= 1024) {
      r.push_back(std::make_pair(size_t(m[0]), size_t(m[1] >> 10)));
      m += 2;
    }
    // Remaining entries are one word each, with the length in the low 10 bits and the distance
    // above, ended by a zero word. (3, 3) is 3 * 1024 + 3 = 3075.
    for (; *m; m++)
      r.push_back(std::make_pair(size_t(*m & 0x3FF), size_t(*m >> 10)));
    return r;
  }

  // Brute-force lists of every position of the stretch, with the extension
  // pass applied to them.
  std::vector<MatchList> expectedLists(const Bytes& buf, size_t startPos,
                                       size_t nBytes, const Params& prm)
  {
    std::vector<MatchList> v(nBytes);
    for (size_t i = 0; i < nBytes; i++)
      v[i] = bruteForceList(buf, startPos + i, startPos + nBytes, prm);
    // Runs backwards so that each position builds on the already extended length of its successor.
    // Needs nBytes >= 1, or the start index wraps.
    for (size_t i = nBytes - 1; i-- > 0;) {
      if (v[i].empty() || v[i + 1].empty())
        continue;
      if (v[i][0].first >= prm.maxLength && v[i + 1][0].first >= prm.maxLength
          && v[i][0].second == v[i + 1][0].second) {
        // In 300 equal bytes, position 172 has exactly 128 bytes left and keeps 128; position 171
        // becomes 129, and so on down to position 1 with 299.
        v[i][0].first = std::min(v[i + 1][0].first + 1, prm.maxSequenceLength);
      }
    }
    return v;
  }

  // Xorshift step that updates the caller's state. The state must not be zero, because zero maps
  // to itself; a fixed seed makes every input reproducible.
  uint32_t nextRandom(uint32_t& x)
  {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }

  Bytes smallAlphabet(size_t n, uint32_t seed, unsigned int nSymbols)
  {
    Bytes v(n);
    for (size_t i = 0; i < n; i++)
      v[i] = (unsigned char) ('a' + nextRandom(seed) % nSymbols);
    return v;
  }

  Bytes repetitive(size_t n, uint32_t seed)
  {
    Bytes v;
    while (v.size() < n) {
      uint32_t k = nextRandom(seed);
      size_t len = 1 + (k >> 8) % 60;
      if (v.size() < 10 || (k & 3) == 0) {
        for (size_t j = 0; j < len; j++)
          v.push_back((unsigned char) (nextRandom(seed) & 0xFF));
      }
      else {
        // The distance is at most the current size, and v.size() grows with each push, so the
        // source moves along and a distance below len repeats its own output.
        size_t d = 1 + (k >> 16) % v.size();
        for (size_t j = 0; j < len; j++)
          v.push_back(v[v.size() - d]);
      }
    }
    v.resize(n);
    return v;
  }

  // Copies of one random piece of 'period' bytes, a byte in 50 changed, so
  // that many nearest matches lie exactly 'period' bytes back.
  Bytes periodic(size_t n, size_t period, uint32_t seed)
  {
    Bytes piece = smallAlphabet(period, seed, 200);
    Bytes v(n);
    for (size_t i = 0; i < n; i++) {
      v[i] = piece[i % period];
      if (nextRandom(seed) % 50 == 0)
        v[i] = (unsigned char) nextRandom(seed);
    }
    return v;
  }

  Bytes runHeavy(size_t n, uint32_t seed)
  {
    Bytes v;
    while (v.size() < n) {
      uint32_t k = nextRandom(seed);
      // About one run in eight may be up to 700 bytes long, well beyond the maximum length of 128,
      // which brings the extension pass into play.
      size_t len = 1 + (k >> 8) % ((k & 7) == 0 ? 700 : 40);
      v.insert(v.end(), len, (unsigned char) ("xyz"[k % 3]));
    }
    v.resize(n);
    return v;
  }

  void checkAll(const Bytes& buf, size_t startPos, size_t nBytes,
                const Params& prm, const std::string& what)
  {
    Vi128Radazuvo::LZSearchTable t(prm.minLength, prm.maxLength,
                                   prm.maxSequenceLength, prm.maxOffs1,
                                   prm.maxOffs2, prm.maxOffs);
    // Table positions count from startPos, while the brute-force search takes absolute ones.
    t.findMatches(buf.data(), startPos, nBytes);
    std::vector<MatchList> expected = expectedLists(buf, startPos, nBytes, prm);
    // Stops after five differing positions to keep the output readable.
    size_t nFailed = 0;
    for (size_t i = 0; i < nBytes && nFailed < 5; i++) {
      MatchList got = tableList(t, i, prm);
      if (got != expected[i]) {
        nFailed++;
        ADD_FAILURE() << what << ": position " << i << " has " << got.size()
                      << " entries, expected " << expected[i].size();
      }
    }
  }

}  // namespace

TEST(LZSearchTable, ListsMatchBruteForce)
{
  const Params smallLimits = { 1, 20, 1500, 40, 100, 300 };
  const Params minLength3 = { 3, 10, 10, 0, 0, 50 };
  // A reach of a power of two: the tree's ring of nodes is then exactly
  // that long, and the oldest string in reach shares its node with the one
  // being added.
  const Params powerOfTwoReach = { 1, 20, 1500, 40, 100, 256 };
  const struct {
    const char *name;
    Bytes data;
    size_t startPos;
  } inputs[] = {
    { "random 2 symbols", smallAlphabet(2000, 1, 2), 0 },
    { "random 4 symbols", smallAlphabet(3000, 2, 4), 1000 },
    { "random 200 symbols", smallAlphabet(3000, 3, 200), 0 },
    { "repetitive", repetitive(3000, 4), 700 },
    { "run heavy", runHeavy(3000, 5), 0 },
    { "run heavy with history", runHeavy(3000, 6), 1500 },
    { "period 256", periodic(3000, 256, 7), 0 },
  };
  const struct {
    const char *name;
    Params prm;
  } paramSets[] = {
    { "real", realParams },
    { "small limits", smallLimits },
    { "min length 3", minLength3 },
    { "power-of-two reach", powerOfTwoReach },
  };
  for (const auto& in : inputs) {
    for (const auto& ps : paramSets) {
      checkAll(in.data, in.startPos, in.data.size() - in.startPos, ps.prm,
               std::string(in.name) + ", " + ps.name);
    }
  }
}

TEST(RadixTree, LookupsGiveTheNearestOccurrenceOfEveryLength)
{
  // Strings of 15 bytes (or up to the end) added one by one, each looked
  // up first: every length it shares with an earlier one within the reach
  // must give the nearest such string, as a brute-force search finds it.
  const size_t maxLen = 15;
  const size_t reach = 256;
  const struct {
    const char *name;
    Bytes data;
  } inputs[] = {
    { "random 3 symbols", smallAlphabet(3000, 31, 3) },
    { "repetitive", repetitive(3000, 32) },
    { "period 256", periodic(3000, 256, 33) },
  };
  for (const auto& in : inputs) {
    const Bytes& buf = in.data;
    Vi128Radazuvo::RadixTree tree(0x4000, reach);
    size_t nFailed = 0;
    for (size_t p = 0; p < buf.size() && nFailed < 3; p++) {
      size_t len = std::min(maxLen, buf.size() - p);
      std::vector<unsigned int> got(maxLen + 1, 0xFFFFFFFFU);
      size_t longest = tree.findMatches(got.data(), buf.data(), p, len, reach);
      std::vector<unsigned int> expected(maxLen + 1, 0xFFFFFFFFU);
      size_t expectedLongest = 0;
      for (size_t d = 1; d <= p && d <= reach; d++) {
        size_t l = 0;
        while (l < len && buf[p - d + l] == buf[p + l])
          l++;
        for (size_t k = expectedLongest + 1; k <= l; k++)
          expected[k] = (unsigned int) (d - 1);
        expectedLongest = std::max(expectedLongest, l);
      }
      if (longest != expectedLongest || got != expected) {
        nFailed++;
        ADD_FAILURE() << in.name << ": position " << p << " longest " << longest
                      << ", expected " << expectedLongest;
      }
      tree.addString(buf.data(), p, len);
    }
  }
}

TEST(LZSearchTable, ListExamples)
{
  Vi128Radazuvo::LZSearchTable t(1, 128, 65535, 4096, 16384, 131072);
  const Bytes abcabc = { 'a', 'b', 'c', 'a', 'b', 'c' };
  t.findMatches(abcabc.data(), 0, abcabc.size());
  EXPECT_TRUE(tableList(t, 0, realParams).empty());
  // Lengths 1 and 2 also match at distance 3, but are no nearer, so they get no entry.
  EXPECT_EQ(tableList(t, 3, realParams), MatchList({ { 3, 3 } }));
  const Bytes aaaa(4, 'a');
  t.findMatches(aaaa.data(), 0, aaaa.size());
  EXPECT_EQ(tableList(t, 1, realParams), MatchList({ { 3, 1 } }));
  // A byte seen only 5000 bytes back is too far for a length-1 match.
  Bytes far(5001, 'z');
  far[0] = 'q';
  far[5000] = 'q';
  t.findMatches(far.data(), 0, far.size());
  EXPECT_TRUE(tableList(t, 5000, realParams).empty());
  // 300 equal bytes: the first repeated one has distance 1 and length 299,
  // of which the search itself finds 128.
  Bytes run(300, 'r');
  t.findMatches(run.data(), 0, run.size());
  EXPECT_EQ(tableList(t, 1, realParams), MatchList({ { 299, 1 } }));
  // 70000 equal bytes: the extension stops at 65535.
  Bytes longRun(70000, 'r');
  t.findMatches(longRun.data(), 0, longRun.size());
  EXPECT_EQ(tableList(t, 1, realParams), MatchList({ { 65535, 1 } }));
  EXPECT_EQ(tableList(t, 69990, realParams), MatchList({ { 10, 1 } }));
}

TEST(LZSearchTable, SecondGroupReachesIntoFirst)
{
  // Two 128 KiB groups of repetitive data; the second group is searched
  // with the first as history, as the block compressor does.
  const size_t groupSize = 131072;
  Bytes buf = repetitive(2 * groupSize, 11);
  // Copies of stretches far back in the first group.
  for (size_t i = 0; i < 2000; i++)
    buf[groupSize + 5000 + i] = buf[1000 + i];
  Vi128Radazuvo::LZSearchTable t(1, 128, 65535, 4096, 16384, 131072);
  t.findMatches(buf.data(), groupSize, groupSize);
  size_t nChecked = 0;
  size_t nIntoFirst = 0;
  uint32_t seed = 99;
  // Only the borders, the copied region and a random sample are checked, as a brute-force search
  // of every position would be slow.
  std::vector<size_t> positions = {
    0, 1, 2, 5000, 5001, 6000, 6999, groupSize - 2, groupSize - 1
  };
  for (int i = 0; i < 150; i++)
    positions.push_back(nextRandom(seed) % groupSize);
  for (size_t pos : positions) {
    MatchList expected =
        bruteForceList(buf, groupSize + pos, 2 * groupSize, realParams);
    // The extension pass only matters for lists of 128 or more.
    MatchList got = tableList(t, pos, realParams);
    // The expected list stops at 128 because it is not extended. A longer length from the table is
    // accepted if the distance agrees and the next position's length is exactly one less.
    if (!expected.empty() && expected[0].first == 128 && !got.empty()
        && got[0].first > 128 && got[0].second == expected[0].second) {
      expected[0].first = got[0].first;
      MatchList next = tableList(t, pos + 1, realParams);
      ASSERT_FALSE(next.empty());
      EXPECT_EQ(next[0].first + 1, got[0].first);
    }
    EXPECT_EQ(got, expected) << "position " << pos;
    nChecked++;
    // A distance greater than the position within the group starts in the first group.
    for (const auto& e : expected)
      nIntoFirst += (e.second > pos ? 1 : 0);
  }
  EXPECT_GT(nIntoFirst, size_t(20));
}

TEST(LZSearchTable, RejectsBadParametersAndBuffers)
{
  // The upper limits follow from the packed entry: 1024 does not fit 10 length bits, and 0x400000
  // does not fit the 22 distance bits.
  const struct {
    size_t a, b, c, d, e, f;
  } bad[] = {
    { 0, 128, 65535, 4096, 16384, 131072 },    // minLength 0
    { 5, 4, 65535, 4096, 16384, 131072 },      // minLength > maxLength
    { 1, 1024, 65535, 4096, 16384, 131072 },   // maxLength too large
    { 1, 128, 127, 4096, 16384, 131072 },      // sequence below maxLength
    { 1, 128, 65535, 4096, 16384, 0 },         // maxOffs 0
    { 1, 128, 65535, 4096, 16384, 0x400000 },  // maxOffs too large
    { 2, 128, 65535, 4096, 0, 131072 },        // no length-2 offsets
    { 1, 128, 65535, 16385, 16384, 131072 },   // maxOffs1 above maxOffs2
  };
  for (const auto& p : bad) {
    try {
      Vi128Radazuvo::LZSearchTable t(p.a, p.b, p.c, p.d, p.e, p.f);
      ADD_FAILURE() << "accepted " << p.a << " " << p.b << " " << p.c;
    }
    catch (Tamrovex::Exception& e) {
      EXPECT_STREQ(e.what(), "LZSearchTable::LZSearchTable(): "
                             "invalid length or offset range");
    }
  }
  // Accepted at the edges: no short offsets needed above their lengths.
  EXPECT_NO_THROW(Vi128Radazuvo::LZSearchTable(3, 3, 3, 0, 0, 0x3FFFFF));
  Vi128Radazuvo::LZSearchTable t(1, 128, 65535, 4096, 16384, 131072);
  const unsigned char b[4] = { 1, 2, 3, 4 };
  // An empty stretch, and ends at or above 0x80000000: 0x7FFFFFFF + 1 just reaches it. The buffer
  // has only four bytes, so rejection has to come before any read.
  for (auto args : { std::make_pair(size_t(0), size_t(0)),
                     std::make_pair(size_t(0x80000000UL), size_t(1)),
                     std::make_pair(size_t(0x7FFFFFFFUL), size_t(1)) }) {
    try {
      t.findMatches(b, args.first, args.second);
      ADD_FAILURE() << "accepted " << args.first << " " << args.second;
    }
    catch (Tamrovex::Exception& e) {
      EXPECT_STREQ(e.what(), "LZSearchTable::findMatches(): "
                             "invalid input buffer size");
    }
  }
  EXPECT_THROW(t.findMatches(nullptr, 0, 4), Tamrovex::Exception);
}

TEST(LZSearchTable, ContinuedSearchGivesTheListsOfAFreshOne)
{
  // Stretches searched one after another with the tree going on from the
  // previous search (strings compared up to the buffer end) must give the
  // lists of a search of each stretch on its own, which the tests above
  // check against the brute force. Small offset limits make the tree's ring
  // of nodes wrap many times.
  const Params prm = { 1, 20, 1500, 40, 100, 300 };
  const struct {
    const char *name;
    Bytes data;
  } inputs[] = {
    { "repetitive", repetitive(6000, 21) },
    { "run heavy", runHeavy(6000, 22) },
    { "random 3 symbols", smallAlphabet(6000, 23, 3) },
  };
  for (const auto& in : inputs) {
    Vi128Radazuvo::LZSearchTable continued(prm.minLength, prm.maxLength,
                                           prm.maxSequenceLength, prm.maxOffs1,
                                           prm.maxOffs2, prm.maxOffs);
    const size_t stretch = 700;
    for (size_t start = 0; start < in.data.size(); start += stretch) {
      size_t n = std::min(stretch, in.data.size() - start);
      continued.findMatches(in.data.data(), start, n, in.data.size(),
                            start > 0);
      Vi128Radazuvo::LZSearchTable fresh(prm.minLength, prm.maxLength,
                                         prm.maxSequenceLength, prm.maxOffs1,
                                         prm.maxOffs2, prm.maxOffs);
      fresh.findMatches(in.data.data(), start, n);
      size_t nFailed = 0;
      for (size_t i = 0; i < n && nFailed < 3; i++) {
        if (tableList(continued, i, prm) != tableList(fresh, i, prm)) {
          nFailed++;
          ADD_FAILURE() << in.name << ": position " << start + i;
        }
      }
    }
  }
}
