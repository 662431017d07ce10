// Merging several recordings of one tape: tapes written by the editor,
// rendered to 24000 Hz sound and damaged in different places per copy
// (bursts of noise that destroy a stretch, edges moved by two samples that
// throw single bits out of their windows). Every file comes back exactly
// from recordings that each lose a different stretch; two saves under one
// name stay apart; a block damaged in every copy is combined bit by bit
// only into a block whose CRC and place hold.

#include "RecordingSupport.hpp"
#include "tapecodec/TapeBlockCombiner.hpp"
#include "tapecodec/TapeInput.hpp"
#include "tapecodec/TapeMerge.hpp"
#include "tapecodec/TapeTrace.hpp"
#include "tests/common/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using Tamrovex::TapeBlockCombiner;
using Tamrovex::TapeBlockRole;
using Tamrovex::TapeMerge;
using Tamrovex::TapeMergedFile;
using Tamrovex::TapeMergeResult;

namespace {

  const int amplitude = 16000;
  const unsigned rate = 24000;

  // A rendered tape, and where its decoder trace places each chunk and
  // period, in samples of the rendering.
  struct Rendering {
    std::vector<int16_t> samples;
    Tamrovex::TapeDecoderTrace trace;
    uint64_t delay = 0U;

    // The file sample where chunk c's period p (from its byte 00 on)
    // begins.
    size_t periodSample(size_t c, size_t p) const
    {
      const Tamrovex::TapeTraceChunk& k = trace.getChunks().at(c);
      return size_t(trace.getPeriodStart(k.firstPeriod + p) - delay);
    }
  };

  void renderTape(const std::string& tap, TempDir& dir, Rendering& r)
  {
    r.samples = RecordingTest::renderSignal(tap, amplitude);
    std::string wav = dir / "clean.wav";
    ASSERT_TRUE(RecordingTest::writeWav(wav, r.samples, rate));
    Tamrovex::TapeFiles files;
    Tamrovex::TapeReadHooks hooks;
    hooks.trace = &r.trace;
    ASSERT_TRUE(
        files.readTapeImage(wav.c_str(), nullptr, 0, 600.0f, 3000.0f, &hooks));
    r.delay = r.trace.getClock().delaySamples;
  }

  // Loud noise over n samples from start: whatever lay there is lost.
  void noiseBurst(std::vector<int16_t>& s, size_t start, size_t n,
                  unsigned seed)
  {
    uint32_t x = seed * 2654435761U + 1U;
    for (size_t i = start; i < start + n && i < s.size(); i++) {
      x = x * 1103515245U + 12345U;
      s[i] = int16_t(int((x >> 16) & 0xFFFF) - 32768);
    }
  }

  // Moves the edge nearest to sample near two samples later: the period
  // before it grows by two samples and the one after shrinks by two, out
  // of their windows, while the periods after them stay in step.
  void moveEdge(std::vector<int16_t>& s, size_t near)
  {
    for (size_t d = 0; d < 6; d++) {
      for (size_t e : { near - d, near + d }) {
        if (e > 0 && e + 2 < s.size() && (s[e] > 0) != (s[e - 1] > 0)) {
          s[e] = s[e - 1];
          s[e + 1] = s[e - 1];
          return;
        }
      }
    }
  }

  std::string writeCopy(TempDir& dir, const std::string& name,
                        const std::vector<int16_t>& s)
  {
    std::string p = dir / name;
    EXPECT_TRUE(RecordingTest::writeWav(p, s, rate));
    return p;
  }

  std::vector<TapeMergedFile> mergeAll(const std::vector<std::string>& wavs,
                                       TapeMerge& merge)
  {
    for (const std::string& w : wavs)
      EXPECT_TRUE(
          merge.addRecording(w, Tamrovex::TapeRecordingOptions(), nullptr));
    return merge.merge();
  }

  // Whether the file list reads a recording with every file good.
  bool readsClean(const std::string& wav)
  {
    Tamrovex::TapeFiles files;
    files.readTapeImage(wav.c_str(), nullptr, 0, 600.0f, 3000.0f);
    for (int i = 0; i < files.getFileCount(); i++) {
      if (files.getFile(i)->hasErrors || !files.getFile(i)->isComplete)
        return false;
    }
    return true;
  }

  // An empty string when the merged files are the recorded ones, good.
  std::string compareMerged(const std::vector<TapeMergedFile>& merged,
                            Tamrovex::TapeFiles& recorded)
  {
    std::string s;
    if (int(merged.size()) != recorded.getFileCount())
      s += std::to_string(merged.size()) + " files; ";
    for (int i = 0; i < recorded.getFileCount() && size_t(i) < merged.size();
         i++) {
      const Tamrovex::TapeFile& f = merged[size_t(i)].file;
      const Tamrovex::TapeFile& r = *recorded.getFile(i);
      if (f.fileName != r.fileName || f.headerFlags != r.headerFlags
          || f.fileData != r.fileData)
        s += "file " + std::to_string(i) + " differs; ";
      if (f.hasErrors || !f.isComplete)
        s += "file " + std::to_string(i) + " marked; ";
    }
    return s;
  }

  struct Stretch {
    size_t chunk;   // chunk of the tape (headers count)
    size_t period;  // where in it the noise starts
  };

  // Chunks of the tape {300, 4300, 40}: 0 header, 1 data, 2 header, 3 and 4
  // data, 5 header, 6 data.
  TEST(TapeMerge, RecordingsDamagedInDifferentStretchesGiveEveryFile)
  {
    TempDir dir;
    std::string tap = dir / "t.tap";
    RecordingTest::writeSizedTape(tap, dir.path(), { 300, 4300, 40 });
    Rendering r;
    renderTape(tap, dir, r);
    ASSERT_EQ(r.trace.getChunks().size(), 7U);
    const TapeMergeResult direct = TapeMergeResult::direct;
    const TapeMergeResult merged = TapeMergeResult::merged;
    struct Case {
      const char *what;
      std::vector<std::vector<Stretch>> copies;
      std::vector<TapeMergeResult> results;
    };
    const Case cases[] = {
      { "three copies, one stretch each: each file whole in one of them",
        { { { 1, 800 } }, { { 3, 12000 } }, { { 4, 800 }, { 5, 30 } } },
        { direct, direct, direct } },
      { "two copies, damage in the same chunk at different blocks",
        { { { 3, 2000 } }, { { 3, 30000 } } },
        { direct, merged, direct } },
      { "a header lost in one copy, its data damaged in the other",
        { { { 2, 40 } }, { { 3, 100 }, { 6, 100 } } },
        { direct, merged, direct } },
    };
    Tamrovex::TapeFiles recorded;
    ASSERT_TRUE(recorded.readTapeImage(tap.c_str(), nullptr, 0, 600, 3000));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<std::string> wavs;
      for (size_t k = 0; k < c.copies.size(); k++) {
        std::vector<int16_t> s(r.samples);
        for (const Stretch& st : c.copies[k])
          noiseBurst(s, r.periodSample(st.chunk, st.period), 1200, unsigned(k));
        wavs.push_back(writeCopy(dir, "copy" + std::to_string(k) + ".wav", s));
        EXPECT_FALSE(readsClean(wavs.back())) << wavs.back();
      }
      TapeMerge merge;
      std::vector<TapeMergedFile> files(mergeAll(wavs, merge));
      EXPECT_EQ(compareMerged(files, recorded), "");
      std::vector<TapeMergeResult> results;
      for (const TapeMergedFile& f : files)
        results.push_back(f.result);
      EXPECT_EQ(results, c.results);
    }
  }

  TEST(TapeMerge, SavesUnderOneNameStayApart)
  {
    TempDir dir;
    // Two versions of one file: the same first chunk, a different second.
    std::vector<uint8_t> v1(RecordingTest::fileBytes(6000, 5));
    std::vector<uint8_t> v2(v1);
    v2[5000] ^= 0x40U;
    auto tape = [&](const std::string& name,
                    const std::vector<std::vector<uint8_t>>& versions) {
      Tamrovex::TapeFiles files;
      for (const std::vector<uint8_t>& v : versions) {
        std::string p = dir / "game.bin";
        std::FILE *f = std::fopen(p.c_str(), "wb");
        std::fwrite(v.data(), 1, v.size(), f);
        std::fclose(f);
        files.importFile(p.c_str());
      }
      std::string tap = dir / name;
      files.writeTapeImage(tap.c_str(), true);
      return writeCopy(dir, name + ".wav",
                       RecordingTest::renderSignal(tap, amplitude));
    };
    struct Case {
      const char *what;
      std::vector<std::string> wavs;
      std::vector<std::vector<int>> recordings;  // of each merged file
      size_t notes;                              // per merged file
    };
    const std::string a = tape("a.tap", { v1 });
    const std::string b = tape("b.tap", { v2 });
    const std::string both = tape("both.tap", { v1, v2 });
    const Case cases[] = {
      { "one version in each recording", { a, b }, { { 0 }, { 1 } }, 1 },
      { "both versions in both recordings",
        { both, both },
        { { 0, 1 }, { 0, 1 } },
        0 },
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      TapeMerge merge;
      std::vector<TapeMergedFile> merged(mergeAll(c.wavs, merge));
      ASSERT_EQ(merged.size(), 2U);
      for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(merged[i].file.fileName, "GAME.BIN");
        EXPECT_EQ(merged[i].result, TapeMergeResult::direct);
        EXPECT_EQ(merged[i].recordings, c.recordings[i]);
        EXPECT_EQ(merged[i].file.notes.size(), c.notes);
      }
      // Never a mixture: each is one of the versions as a whole.
      EXPECT_EQ(merged[0].file.fileData, v1);
      EXPECT_EQ(merged[1].file.fileData, v2);
    }
  }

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
      TapeMerge merge;
      std::vector<TapeMergedFile> merged(mergeAll(wavs, merge));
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
