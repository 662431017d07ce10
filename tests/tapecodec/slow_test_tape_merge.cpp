// Merging several recordings of one tape, rendered to 24000 Hz sound and
// damaged in different places per copy (bursts of noise that destroy a
// stretch): every file comes back exactly from recordings that each lose a
// different stretch, and two saves under one name stay apart. A few
// seconds under the sanitizers, hence slow.

#include "MergeTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>

using Tamrovex::TapeMerge;
using Tamrovex::TapeMergedFile;
using Tamrovex::TapeMergeResult;
using namespace MergeTest;

namespace {

  struct Stretch {
    size_t chunk;   // chunk of the tape (headers count)
    size_t period;  // where in it the noise starts
    size_t samples = 1200;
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
      // The noise makes and swallows more half periods than the search for
      // the next block covers: it is looked for where the stretch's length
      // puts it.
      { "two copies, 0.1 s of noise in the same chunk at different blocks",
        { { { 3, 2000, 2400 } }, { { 3, 24000, 2400 } } },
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
          noiseBurst(s, r.periodSample(st.chunk, st.period), st.samples,
                     unsigned(k));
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
        ASSERT_EQ(merged[i].file.notes.size(), c.notes);
        if (c.notes > 0U) {
          // Each names the other.
          std::string other =
              "file " + std::to_string(2U - i) + " has the same name";
          EXPECT_EQ(merged[i].file.notes[0].text.find(other), 0U)
              << merged[i].file.notes[0].text;
        }
      }
      // Never a mixture: each is one of the versions as a whole.
      EXPECT_EQ(merged[0].file.fileData, v1);
      EXPECT_EQ(merged[1].file.fileData, v2);
    }
  }

}  // namespace

// Two saves of one name that differ in two blocks, one on each recording,
// each recording damaged in a block where the other save differs: the
// damaged block could be filled from the other recording, but the bits the
// damaged reading is sure of (away from its damage) show another save. The
// two stay apart, each still damaged, each noting the other; never one
// file made of both.
TEST(TapeMerge, ADamagedBlockIsFilledOnlyFromTheSameSave)
{
  TempDir dir;
  // Blocks 2 and 19 differ (bytes 600 ... 609 and 5000 ... 5009).
  std::vector<uint8_t> v1(RecordingTest::fileBytes(6000, 5));
  std::vector<uint8_t> v2(v1);
  for (size_t i = 0; i < 10; i++) {
    v2[600 + i] ^= 0x5AU;
    v2[5000 + i] ^= 0xA5U;
  }
  // Periods of a data chunk: 00 6A and the count, then block k from
  // 24 + 2072 k on, its data byte j at 8 (its length byte) + 8 j after.
  auto bytePeriod = [](size_t block, size_t byte) {
    return 24U + 2072U * block + 8U + 8U * byte;
  };
  struct Damage {
    size_t chunk;  // of the rendering: 0 the header, 1 and 2 the data
    size_t block;
    size_t byte;
    bool isNoise;  // a burst of noise, else four edges moved (in step)
  };
  struct Case {
    const char *what;
    Damage one;  // on the recording of v1, in a block v2 differs in
    Damage two;  // on the recording of v2
    bool secondReader;
  };
  const Case cases[] = {
    { "noise after the difference in each",
      { 1, 2, 150, true },
      { 2, 3, 200, true },
      true },
    { "edges moved before the difference in each, standard decoder",
      { 1, 2, 20, false },
      { 2, 3, 60, false },
      false },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> wavs;
    size_t k = 0;
    for (const auto& copy :
         { std::make_pair(&v1, c.one), std::make_pair(&v2, c.two) }) {
      std::string bin = dir / "save.dat";
      std::FILE *f = std::fopen(bin.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(copy.first->data(), 1, copy.first->size(), f);
      std::fclose(f);
      Tamrovex::TapeFiles files;
      files.importFile(bin.c_str());
      std::string tap = dir / ("v" + std::to_string(k) + ".tap");
      files.writeTapeImage(tap.c_str(), true);
      Rendering r;
      renderTape(tap, dir, r);
      const Damage& d = copy.second;
      size_t at = r.periodSample(d.chunk, bytePeriod(d.block, d.byte));
      if (d.isNoise) {
        noiseBurst(r.samples, at, 1200, unsigned(k + 7));
      }
      else {
        for (size_t e = 0; e < 4; e++)
          moveEdge(r.samples, at + 40 * e);
      }
      wavs.push_back(
          writeCopy(dir, "v" + std::to_string(k++) + ".wav", r.samples));
      EXPECT_FALSE(readsClean(wavs.back()));
    }
    TapeMerge merge;
    std::vector<TapeMergedFile> merged(mergeAll(wavs, merge, c.secondReader));
    EXPECT_EQ(merged.size(), 2U);
    for (size_t i = 0; i < merged.size(); i++) {
      const TapeMergedFile& m = merged[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(m.file.fileName, "SAVE.DAT");
      EXPECT_EQ(m.result, TapeMergeResult::damaged);
      EXPECT_TRUE(m.file.hasErrors);
      EXPECT_EQ(m.recordings.size(), 1U);
      EXPECT_EQ(m.file.notes.size(), 1U);
      if (m.recordings.size() != 1U || m.file.notes.size() != 1U)
        continue;
      EXPECT_EQ(m.file.notes[0].kind,
                Tamrovex::TapeNoteKind::versionsKeptApart);
      EXPECT_EQ(m.file.notes[0].text.find("file " + std::to_string(2U - i)
                                          + " has the same name"),
                0U);
      // Its blocks read correctly are those of its own save, the other
      // save's never.
      const std::vector<uint8_t>& own = (m.recordings[0] == 0 ? v1 : v2);
      const std::vector<uint8_t>& other = (m.recordings[0] == 0 ? v2 : v1);
      EXPECT_EQ(m.file.fileData.size(), own.size());
      if (m.file.fileData.size() != own.size())
        continue;
      size_t ownBlock = (m.recordings[0] == 0 ? 19U : 2U);
      EXPECT_TRUE(std::equal(own.begin() + long(256 * ownBlock),
                             own.begin() + long(256 * ownBlock + 256),
                             m.file.fileData.begin() + long(256 * ownBlock)));
      EXPECT_NE(m.file.fileData, other);
    }
  }
}
