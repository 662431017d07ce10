// Merging several recordings of one tape: a block damaged in every copy
// (edges moved by two samples that throw single bits out of their windows)
// is combined bit by bit only into a block whose CRC and place hold; the
// combination itself on readings made of known bits.

#include "MergeTestSupport.hpp"
#include "tapecodec/TapeBlockCombiner.hpp"
#include "tapecodec/TapeInput.hpp"
#include "tapecodec/TapeRescueReader.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using Tamrovex::TapeBlockCombiner;
using Tamrovex::TapeBlockRole;
using Tamrovex::TapeMerge;
using Tamrovex::TapeMergedFile;
using Tamrovex::TapeMergeResult;
using namespace MergeTest;

namespace {

  // The tape {300}: chunk 1 holds its two blocks; block 0's bytes start at
  // period 24 + 8 (after 00 6A, the count and its length byte).
  TEST(TapeMerge, BlockDamagedInEveryCopyIsCombinedOnlyWhenItHolds)
  {
    TempDir dir;
    std::string tap = dir / "t.tap";
    RecordingTest::writeSizedTape(tap, dir.path(), { 300 });
    Rendering r;
    renderTape(tap, dir, r);
    ASSERT_EQ(r.trace.getChunks().size(), 2U);
    auto byteSample = [&](size_t byte) {
      return r.periodSample(1, 32 + 8 * byte + 3);
    };
    struct Case {
      const char *what;
      // Per copy, the data bytes of block 0 whose edge is moved; each
      // byte gets its fourth edge moved, and the next eleven for a "wide"
      // damage.
      std::vector<std::vector<size_t>> copies;
      size_t edgesPerByte;
      bool recovered;
    };
    const Case cases[] = {
      { "three copies, each damaged at another byte",
        { { 10 }, { 100 }, { 200 } },
        1,
        true },
      { "two copies, each damaged at another byte",
        { { 30 }, { 180 } },
        1,
        true },
      { "three copies damaged alike over many bits",
        { { 50 }, { 50 }, { 50 } },
        12,
        false },
    };
    Tamrovex::TapeFiles recorded;
    ASSERT_TRUE(recorded.readTapeImage(tap.c_str(), nullptr, 0, 600, 3000));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<std::string> wavs;
      for (size_t k = 0; k < c.copies.size(); k++) {
        std::vector<int16_t> s(r.samples);
        for (size_t byte : c.copies[k]) {
          for (size_t e = 0; e < c.edgesPerByte; e++)
            moveEdge(s, byteSample(byte) + e * 20);
        }
        wavs.push_back(writeCopy(dir, "c" + std::to_string(k) + ".wav", s));
        EXPECT_FALSE(readsClean(wavs.back()));
      }
      // With the second reader, each copy alone gives the file back, and
      // nothing is left to combine.
      TapeMerge rescued;
      std::vector<TapeMergedFile> both(mergeAll(wavs, rescued));
      EXPECT_EQ(compareMerged(both, recorded), "");
      EXPECT_EQ(rescued.getStats().blocksTried, 0UL);
      EXPECT_GT(rescued.getStepCounts().rescueAccepted, 0UL);
      // The standard decoder's readings, combined.
      TapeMerge merge;
      std::vector<TapeMergedFile> merged(mergeAll(wavs, merge, false));
      ASSERT_EQ(merged.size(), 1U);
      const TapeBlockCombiner::Stats& st = merge.getStats();
      EXPECT_EQ(st.blocksTried, 1UL);
      EXPECT_GE(st.candidatesTried, 1UL);
      EXPECT_LE(st.candidatesTried, 6UL);
      const TapeMergedFile& f = merged[0];
      if (c.recovered) {
        EXPECT_EQ(compareMerged(merged, recorded), "");
        EXPECT_EQ(st.blocksAccepted, 1UL);
        ASSERT_EQ(f.chunks.size(), 1U);
        EXPECT_TRUE(f.chunks[0].isCombined);
        EXPECT_EQ(f.result, TapeMergeResult::merged);
      }
      else {
        EXPECT_EQ(st.blocksAccepted, 0UL);
        EXPECT_TRUE(f.file.hasErrors);
        EXPECT_EQ(f.result, TapeMergeResult::damaged);
        // The best data is kept: the file's length, and its good block.
        EXPECT_EQ(f.file.fileData.size(), 300U);
      }
    }
  }

  // Noise over block 0 of the tape {300} in two copies, at the same place,
  // so that no reader reads it: what each copy's second reader may have
  // tried for the block is charged to it, within 1 ... 6 (none without the
  // second reader), and the combination of the block tries only what those
  // charges leave of the 6 candidates.
  TEST(TapeMerge, SecondReaderCandidatesCountAgainstTheCombination)
  {
    TempDir dir;
    std::string tap = dir / "t.tap";
    RecordingTest::writeSizedTape(tap, dir.path(), { 300 });
    Rendering r;
    renderTape(tap, dir, r);
    std::vector<std::string> wavs;
    for (unsigned k = 0; k < 2U; k++) {
      std::vector<int16_t> s(r.samples);
      noiseBurst(s, r.periodSample(1, 32 + 8 * 100), 240, k + 1U);
      wavs.push_back(writeCopy(dir, "n" + std::to_string(k) + ".wav", s));
    }
    // The charge on the damaged block of chunk 1 of one recording.
    auto charge = [](const std::string& wav, bool secondReader) {
      Tamrovex::TapeRecordingOptions options;
      options.secondReader = secondReader;
      Tamrovex::TapeRecordingReading reading(wav, options, nullptr);
      EXPECT_TRUE(reading.wasRead());
      const auto& files = reading.getFiles();
      EXPECT_EQ(files.size(), 1U);
      if (files.size() != 1U || files[0].chunks.size() != 1U
          || files[0].chunks[0].blocks.empty()
          || files[0].chunks[0].blocks[0].isCorrect) {
        ADD_FAILURE() << wav << ": block 0 not read as damaged";
        return -1;
      }
      return files[0].chunks[0].blocks[0].rescueCandidates;
    };
    long charged = 0;
    for (const std::string& w : wavs) {
      SCOPED_TRACE(w);
      EXPECT_EQ(charge(w, false), 0);
      int c = charge(w, true);
      EXPECT_GE(c, 1);
      EXPECT_LE(c, Tamrovex::TapeRescueReader::maxCandidatesPerBlock);
      charged += c;
    }
    // Without the second reader the combination has all its chances (the
    // noise also puts block 1 out of step: two blocks to combine).
    TapeMerge strict;
    (void) mergeAll(wavs, strict, false);
    EXPECT_EQ(strict.getStepCounts().rescueCandidates, 0UL);
    unsigned long blocks = strict.getStats().blocksTried;
    EXPECT_GE(blocks, 1UL);
    EXPECT_GT(strict.getStats().candidatesTried, 0UL);
    // With it, each block's combination gets what the charges leave of 6
    // for each copy (each recording's second reader may have tried up to
    // 6), at most its own 6.
    TapeMerge merge;
    std::vector<TapeMergedFile> merged(mergeAll(wavs, merge));
    ASSERT_EQ(merged.size(), 1U);
    EXPECT_EQ(merged[0].result, TapeMergeResult::damaged);
    EXPECT_GT(merge.getStepCounts().rescueCandidates, 0UL);
    long left = std::min(
        long(TapeBlockCombiner::maxCandidates),
        std::max(0L, long(Tamrovex::TapeRescueReader::maxCandidatesPerBlock)
                             * long(wavs.size())
                         - charged));
    EXPECT_LE(long(merge.getStats().candidatesTried), long(blocks) * left)
        << "charged " << charged;
  }

  // Readings of a block made of its bits: a 1 as ratio 0.8, a 0 as 1.2,
  // with some periods made doubtful (ratio 1.0 + or - 0.02: the wrong bit
  // or a weak right one).
  std::vector<float> readingOf(const std::vector<uint8_t>& data,
                               const std::vector<size_t>& doubtful, bool wrong)
  {
    std::vector<uint8_t> bytes{ uint8_t(data.size() & 0xFF) };
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint16_t crc = 0;
    for (uint8_t b : data) {
      for (int k = 0; k < 8; k++)
        crc = Tamrovex::updateTapeCRC(crc, (b >> k) & 1);
    }
    bytes.push_back(uint8_t(crc & 0xFF));
    bytes.push_back(uint8_t(crc >> 8));
    std::vector<float> r;
    for (uint8_t b : bytes) {
      for (int k = 0; k < 8; k++)
        r.push_back(((b >> k) & 1) ? 0.8f : 1.2f);
    }
    for (size_t i : doubtful) {
      bool one = r[i] < 1.0f;
      r[i] = ((one != wrong) ? 0.98f : 1.02f);
    }
    return r;
  }

  TEST(TapeBlockCombiner, AcceptsOnlyBlocksWhoseCrcAndPlaceHold)
  {
    std::vector<uint8_t> full(RecordingTest::fileBytes(256, 9));
    std::vector<uint8_t> part(RecordingTest::fileBytes(100, 4));
    std::vector<uint8_t> header{ 0x00, 0x02, 'A', 'B' };
    std::vector<uint8_t> badHeader{ 0x00, 0x05, 'A', 'B' };
    struct Case {
      const char *what;
      std::vector<uint8_t> data;
      TapeBlockRole role;
      std::vector<std::vector<size_t>> wrongBits;  // per reading
      bool accepted;
    };
    const Case cases[] = {
      { "wrong bits in different places",
        full,
        TapeBlockRole::fullBlock,
        { { 20, 900 }, { 300 }, { 2000 } },
        true },
      { "two readings, weak wrong bits against clear ones",
        part,
        TapeBlockRole::lastBlock,
        { { 50 }, { 700 } },
        true },
      { "the same two wrong bits in both: turned back",
        part,
        TapeBlockRole::lastBlock,
        { { 40, 41 }, { 40, 41 } },
        true },
      { "the same five wrong bits in both",
        part,
        TapeBlockRole::lastBlock,
        { { 40, 41, 42, 43, 44 }, { 40, 41, 42, 43, 44 } },
        false },
      { "a short block where a full one must be",
        part,
        TapeBlockRole::fullBlock,
        { { 50 }, { 700 } },
        false },
      { "a header of the right length",
        header,
        TapeBlockRole::headerBlock,
        { { 12 }, { 30 } },
        true },
      { "a header whose name length does not fit",
        badHeader,
        TapeBlockRole::headerBlock,
        { { 12 }, { 30 } },
        false },
      { "a single reading", full, TapeBlockRole::fullBlock, { { 20 } }, false },
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<std::vector<float>> readings;
      for (const std::vector<size_t>& w : c.wrongBits)
        readings.push_back(readingOf(c.data, w, true));
      std::vector<TapeBlockCombiner::Reading> ptrs;
      for (const std::vector<float>& v : readings)
        ptrs.push_back(TapeBlockCombiner::Reading{ &v, 0U, v.size() });
      TapeBlockCombiner combiner;
      std::vector<uint8_t> out;
      EXPECT_EQ(combiner.combine(ptrs, c.role, out), c.accepted);
      EXPECT_EQ(out, c.accepted ? c.data : std::vector<uint8_t>());
      EXPECT_LE(combiner.getStats().candidatesTried, 6UL);
    }
    // A bit that no reading covers: both end early.
    std::vector<float> cut(readingOf(part, { 50 }, true));
    cut.resize(cut.size() - 4);
    TapeBlockCombiner combiner;
    std::vector<uint8_t> out;
    TapeBlockCombiner::Reading r{ &cut, 0U, cut.size() };
    EXPECT_FALSE(combiner.combine({ r, r }, TapeBlockRole::lastBlock, out));
  }

}  // namespace
