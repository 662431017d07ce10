// Files whose chunks went missing while every chunk that was read is
// correct: a chunk heard but not found (its sync destroyed), a chunk gone
// altogether, a misread count byte, and leader tone between files. The
// signals are the encoder's, edited. Clean images of every kind keep their
// files without a mark or a note.

#include "RecordingSupport.hpp"
#include "TapeTestSupport.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>

using TestFiles::TempDir;

using Tamrovex::TapeFile;
using Tamrovex::TapeFiles;

namespace {

  struct Spec {
    const char *name;
    size_t size;
  };

  std::vector<uint8_t> dataOf(size_t i, const Spec& s)
  {
    return patternBytes(s.size, unsigned(i + 1));
  }

  // The files written with the editor's encoder; the signal at 24000 Hz.
  std::vector<uint8_t> encode(const TempDir& dir,
                              const std::vector<Spec>& specs)
  {
    std::string path = dir / "clean.tape";
    {
      Tamrovex::TapeOutput out(path.c_str());
      for (size_t i = 0; i < specs.size(); i++) {
        TapeFile f;
        f.setFileName(specs[i].name);
        f.headerFlags = 0x00;
        f.fileData = dataOf(i, specs[i]);
        out.writeFile(f);
      }
    }
    return readNativeImage(path);
  }

  // Where each chunk's sync period starts: 8 samples high and 8 low, which
  // nothing else in the encoder's signal is.
  std::vector<size_t> syncsOf(const std::vector<uint8_t>& v)
  {
    std::vector<size_t> syncs;
    size_t i = 0;
    while (i < v.size()) {
      size_t j = i;
      while (j < v.size() && v[j] == v[i])
        j++;
      size_t k = j;
      while (k < v.size() && v[k] == v[j])
        k++;
      if (v[i] == 1 && j - i == 8 && k - j == 8)
        syncs.push_back(i);
      i = j;
    }
    return syncs;
  }

  double seconds(size_t sample)
  {
    return double(sample) / 24000.0;
  }

  std::vector<uint8_t> leaderTone(unsigned periods)
  {
    SignalBuilder b;
    b.leader(periods);
    return b.levels;
  }

  // The signal played faster (speed > 1) or slower, nearest sample.
  std::vector<uint8_t> played(const std::vector<uint8_t>& v, double speed)
  {
    std::vector<uint8_t> out;
    for (double t = 0.0; size_t(t) < v.size(); t += speed)
      out.push_back(v[size_t(t)]);
    return out;
  }

  void readLevels(const TempDir& dir, const std::vector<uint8_t>& levels,
                  TapeFiles& files)
  {
    std::string path = dir / "edited.tape";
    writeNativeImage(path, levels);
    files.readTapeImage(path.c_str(), nullptr, 0, 600.0f, 3000.0f);
  }

  // What a file must look like: errorTime within 0.15 s of the given place
  // (-1: none), and the notes, in order, containing the given words.
  struct Expected {
    std::string name;
    size_t size;
    bool hasErrors;
    bool isComplete;
    double errorTime;
    std::vector<std::string> notes;
  };

  // The code a note of the file list must carry, from the words of its
  // text (doc/tape-signal.md, "What the file assembly makes of it").
  const char *kindOfNote(const std::string& text)
  {
    static const std::pair<const char *, const char *> kinds[] = {
      { "leader tone of", "lost-leader" },
      { "a chunk is missing", "missing-chunk" },
      { "bits go on after the last block", "bits-run-on" },
      { "not followed by its data", "header-without-data" },
      { "damaged chunk gave no data", "damaged-chunk" },
      { "damaged header chunk", "damaged-header" },
      { "tape signal of", "signal-without-chunk" },
    };
    for (const auto& k : kinds) {
      if (text.find(k.first) != std::string::npos)
        return k.second;
    }
    return "other";
  }

  void expectFiles(TapeFiles& files, const std::vector<Expected>& expected,
                   const std::string& what)
  {
    ASSERT_EQ(files.getFileCount(), int(expected.size())) << what;
    for (size_t i = 0; i < expected.size(); i++) {
      const Expected& e = expected[i];
      const TapeFile& f = *files.getFile(int(i));
      SCOPED_TRACE(what + ", file " + std::to_string(i));
      EXPECT_EQ(f.getFileName(), e.name);
      EXPECT_EQ(f.fileData.size(), e.size);
      EXPECT_EQ(f.hasErrors, e.hasErrors);
      EXPECT_EQ(f.isComplete, e.isComplete);
      if (e.errorTime < 0.0)
        EXPECT_EQ(f.errorTime, -1.0);
      else
        EXPECT_NEAR(f.errorTime, e.errorTime, 0.15);
      ASSERT_EQ(f.notes.size(), e.notes.size());
      for (size_t k = 0; k < e.notes.size(); k++) {
        EXPECT_NE(f.notes[k].text.find(e.notes[k]), std::string::npos)
            << f.notes[k].text;
        EXPECT_STREQ(Tamrovex::tapeNoteKindCode(f.notes[k].kind),
                     kindOfNote(f.notes[k].text))
            << f.notes[k].text;
        EXPECT_TRUE(Tamrovex::tapeNoteSaysDataLost(f.notes[k].kind));
      }
    }
  }

  // The count byte follows the sync (16 samples), 0x00 (8 periods of 12)
  // and 0x6A (four 1 bits and four 0 bits: 80 samples).
  const size_t countByteOffset = 16 + 96 + 80;

  void writeByteAt(std::vector<uint8_t>& v, size_t at, unsigned value)
  {
    SignalBuilder b;
    b.byte(value);
    std::copy(b.levels.begin(), b.levels.end(), v.begin() + long(at));
  }

  // From the end of a chunk to the sync of the next data chunk: tail,
  // two silences and leader.
  const size_t writerGap = 1500 + 6000 + 6000 + 48000 + 16;

  // The writer's silences: 6000 samples before each leader; a data chunk's
  // leader is 48000 samples, a header's 60000.
  size_t dataChunkStart(size_t sync)
  {
    return sync - 48000 - 6000;
  }

}  // namespace

TEST(TapeLostChunks, ChunksMissingWithoutADamagedChunkMarkTheirFile)
{
  TempDir dir;
  struct Case {
    const char *what;
    std::vector<Spec> specs;
    // edits the signal, given the sync of each chunk; returns the expected
    // files
    std::function<std::vector<Expected>(std::vector<uint8_t>&,
                                        const std::vector<size_t>&)>
        edit;
  };
  const std::vector<Case> cases = {
    { "the sync of the first of two data chunks destroyed",
      { { "a", 5000 } },
      [](std::vector<uint8_t>& v, const std::vector<size_t>& s) {
        // 5 + 5 and 3 + 3 samples: tone and a short period, no sync
        SignalBuilder b;
        b.period(10).period(6);
        std::copy(b.levels.begin(), b.levels.end(), v.begin() + long(s[1]));
        // The second chunk is still taken as the file's data, as before.
        // Both its leader and the gap from the header tell of the lost
        // chunk; the trouble starts at the end of the header.
        return std::vector<Expected>{
          { "a",
            904,
            true,
            false,
            seconds(s[1] - writerGap),
            { "a chunk is missing", "leader tone of 2.0 s gave no chunk" } }
        };
      } },
    { "the sync of a one-chunk file destroyed, another file after it",
      { { "a", 300 }, { "b", 100 } },
      [](std::vector<uint8_t>& v, const std::vector<size_t>& s) {
        SignalBuilder b;
        b.period(10).period(6);
        std::copy(b.levels.begin(), b.levels.end(), v.begin() + long(s[1]));
        // the file is gone; what is left of it is noted on the next one
        return std::vector<Expected>{
          { "b",
            100,
            false,
            true,
            -1.0,
            { "header of 'a' not followed by its data",
              "leader tone of 2.0 s gave no chunk" } }
        };
      } },
    { "the last file's only data chunk gone, the signal ending after it",
      { { "a", 100 }, { "b", 50 } },
      [](std::vector<uint8_t>& v, const std::vector<size_t>& s) {
        v.resize(dataChunkStart(s[3]));
        return std::vector<Expected>{
          { "a",
            100,
            false,
            true,
            -1.0,
            { "header of 'b' not followed by its data" } }
        };
      } },
    { "the middle one of three data chunks gone",
      { { "a", 9000 } },
      [](std::vector<uint8_t>& v, const std::vector<size_t>& s) {
        std::fill(v.begin() + long(dataChunkStart(s[2])),
                  v.begin() + long(dataChunkStart(s[3])), 0);
        // the gap starts at the end of the first data chunk, 2.56 s before
        // the sync of the lost one
        return std::vector<Expected>{ { "a",
                                        4096 + 808,
                                        true,
                                        false,
                                        seconds(s[2] - writerGap),
                                        { "a chunk is missing" } } };
      } },
    { "the first data chunk's count byte misread as 8 instead of 16",
      { { "a", 5000 } },
      [](std::vector<uint8_t>& v, const std::vector<size_t>& s) {
        // 0x10 and 0x08 both have one 1 bit: the signal keeps its length.
        // Every CRC passes; the chunk seems to end after 8 blocks of 259
        // bytes, 80 samples each on average.
        writeByteAt(v, s[1] + countByteOffset, 0x08);
        return std::vector<Expected>{
          { "a",
            2048,
            true,
            false,
            seconds(s[1] + countByteOffset + 96 + 8 * 259 * 80),
            { "bits go on after the last block" } },
          { "__unnamed_file__", 904, false, false, -1.0, {} }
        };
      } },
    { "2 s of leader tone between two files",
      { { "a", 100 }, { "b", 50 } },
      [](std::vector<uint8_t>& v, const std::vector<size_t>& s) {
        // in the second of silence after the first file
        size_t at = s[2] - 60000 - 6000 - 12000;
        std::vector<uint8_t> tone = leaderTone(4800);
        v.insert(v.begin() + long(at), tone.begin(), tone.end());
        return std::vector<Expected>{
          { "a",
            100,
            false,
            true,
            -1.0,
            { "leader tone of 2.0 s gave no chunk" } },
          { "b", 50, false, true, -1.0, {} }
        };
      } },
    { "2 s of leader tone before the first file",
      { { "a", 100 }, { "b", 50 } },
      [](std::vector<uint8_t>& v, const std::vector<size_t>&) {
        // with 0.5 s of silence after it: tone up to a sync, even after a
        // short pause, is the leader of that chunk
        std::vector<uint8_t> tone = leaderTone(4800);
        tone.insert(tone.end(), 12000, 0);
        v.insert(v.begin() + 3000, tone.begin(), tone.end());
        return std::vector<Expected>{
          { "a",
            100,
            false,
            true,
            -1.0,
            { "leader tone of 2.0 s gave no chunk" } },
          { "b", 50, false, true, -1.0, {} }
        };
      } },
    { "0.4 s of leader tone between two files is not a chunk",
      { { "a", 100 }, { "b", 50 } },
      [](std::vector<uint8_t>& v, const std::vector<size_t>& s) {
        size_t at = s[2] - 60000 - 6000 - 12000;
        std::vector<uint8_t> tone = leaderTone(960);
        v.insert(v.begin() + long(at), tone.begin(), tone.end());
        return std::vector<Expected>{ { "a", 100, false, true, -1.0, {} },
                                      { "b", 50, false, true, -1.0, {} } };
      } },
    { "a 0.3 s dropout inside a leader loses nothing",
      { { "a", 100 } },
      [](std::vector<uint8_t>& v, const std::vector<size_t>& s) {
        std::fill(v.begin() + long(s[1] - 30000),
                  v.begin() + long(s[1] - 30000 + 7200), 0);
        return std::vector<Expected>{ { "a", 100, false, true, -1.0, {} } };
      } },
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> v = encode(dir, c.specs);
    std::vector<size_t> syncs = syncsOf(v);
    size_t chunks = 0;
    for (const Spec& s : c.specs)
      chunks += 1 + s.size / 4096 + 1;
    ASSERT_EQ(syncs.size(), chunks) << c.what;
    std::vector<Expected> expected = c.edit(v, syncs);
    TapeFiles files;
    readLevels(dir, v, files);
    expectFiles(files, expected, c.what);
    EXPECT_TRUE(files.getUnplacedNotes().empty()) << c.what;
  }
}

namespace {

  // The signal of one file of the given data, as the editor's encoder
  // writes it at 24000 Hz.
  std::vector<uint8_t> encodeFile(const TempDir& dir, const std::string& name,
                                  const std::vector<uint8_t>& data)
  {
    std::string path = dir / "one.tape";
    {
      Tamrovex::TapeOutput out(path.c_str());
      TapeFile f;
      f.setFileName(name);
      f.fileData = data;
      out.writeFile(f);
    }
    return readNativeImage(path);
  }

}  // namespace

TEST(TapeLostChunks, SignalThatGaveNoChunkMarksTheFileItInterrupts)
{
  // A save stopped over an older tape: tape A up to the silence after the
  // header of "a", then tape B from 7.5 s into the first data chunk of "b".
  // The rest of that chunk (about 6 s of bits) has no sync, and B's next
  // chunks follow as a's data, near enough for the gap rule to pass them:
  // the bits that gave no chunk mark "a". Runs of equal bits (zeros, 0xFF)
  // and repeating bytes are judged against a's leader; a deck 4 % fast
  // still fits the windows.
  TempDir dir;
  std::vector<uint8_t> a = encodeFile(dir, "a", patternBytes(5000, 1));
  std::vector<size_t> sa = syncsOf(a);
  ASSERT_EQ(sa.size(), 3U);
  const size_t cut = dataChunkStart(sa[1]) - 3000;
  const size_t intoChunk = 180000;
  const struct {
    const char *what;
    std::vector<uint8_t> data;
    double speed;
  } cases[] = {
    { "random bytes", patternBytes(9000, 2), 1.0 },
    { "zeros", std::vector<uint8_t>(9000, 0x00), 1.0 },
    { "0xFF", std::vector<uint8_t>(9000, 0xFF), 1.0 },
    { "0x55 repeated", std::vector<uint8_t>(9000, 0x55), 1.0 },
    { "random bytes, 4 % fast", patternBytes(9000, 3), 1.04 },
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = played(encodeFile(dir, "b", c.data), c.speed);
    std::vector<size_t> sb = syncsOf(b);
    size_t from = sb.size() > 1 ? sb[1] : 0;
    if (c.speed != 1.0) {
      // the fast deck's first data chunk, found from the clean signal
      from = size_t(double(syncsOf(encodeFile(dir, "b", c.data))[1]) / c.speed);
    }
    std::vector<uint8_t> v(a.begin(), a.begin() + long(cut));
    v.insert(v.end(), b.begin() + long(from + size_t(intoChunk / c.speed)),
             b.end());
    TapeFiles files;
    readLevels(dir, v, files);
    expectFiles(files,
                { { "a",
                    4096 + 808,
                    true,
                    false,
                    seconds(cut),
                    { "tape signal of" } } },
                c.what);
    EXPECT_TRUE(files.getUnplacedNotes().empty()) << c.what;
  }
}

TEST(TapeLostChunks, TheRestOfADamagedChunkIsNoSignalWithoutAChunk)
{
  // The standard decoder stops reading a chunk at its damage and searches
  // on through the rest of it: that signal is the damaged chunk's, which
  // marks its file, and no note of its own.
  TempDir dir;
  std::vector<uint8_t> v = encodeFile(dir, "a", patternBytes(5000, 1));
  std::vector<size_t> s = syncsOf(v);
  ASSERT_EQ(s.size(), 3U);
  // a 20 ms dropout 1.5 s into the first data chunk
  const size_t at = s[1] + 36000;
  std::fill(v.begin() + long(at), v.begin() + long(at + 480), 0);
  TapeFiles files;
  readLevels(dir, v, files);
  ASSERT_EQ(files.getFileCount(), 2);
  const TapeFile& f = *files.getFile(0);
  EXPECT_TRUE(f.hasErrors);
  EXPECT_NEAR(f.errorTime, seconds(at), 0.05);
  EXPECT_TRUE(f.notes.empty()) << f.notes.front().text;
  EXPECT_TRUE(files.getFile(1)->notes.empty());
}

TEST(TapeLostChunks, BitsWithoutLeaderOrSyncAreNotedOnAnImageWithoutFiles)
{
  // A recording through a steep 2 kHz low-pass: the leader (2400 Hz), the
  // syncs and the 1 bits (3000 Hz) are gone, the 0 bits (2000 Hz) half
  // left. No chunk is found, and the bits that are left say that the image
  // held data: notes of no file, against the nominal leader.
  TempDir dir;
  std::string tape = dir / "a.tape";
  writeNativeImage(tape, encodeFile(dir, "a", patternBytes(5000, 1)));
  std::vector<int16_t> s24 = RecordingTest::renderSignal(tape, 12000);
  std::vector<double> s44;
  for (size_t i = 0; size_t(double(i) * 24000.0 / 44100.0) < s24.size(); i++)
    s44.push_back(s24[size_t(double(i) * 24000.0 / 44100.0)]);
  // windowed sinc (Blackman), 401 taps
  const int half = 200;
  const double pi = 3.14159265358979323846;
  const double fc = 2000.0 / 44100.0;
  std::vector<double> taps;
  double sum = 0.0;
  for (int k = -half; k <= half; k++) {
    double x = 2.0 * pi * fc * k;
    double w = 0.42 + 0.5 * std::cos(pi * k / half)
               + 0.08 * std::cos(2.0 * pi * k / half);
    taps.push_back((k == 0 ? 1.0 : std::sin(x) / x) * w);
    sum += taps.back();
  }
  std::vector<int16_t> out(s44.size(), 0);
  for (size_t i = 0; i < s44.size(); i++) {
    double acc = 0.0;
    for (int k = -half; k <= half; k++) {
      long j = long(i) + k;
      if (j >= 0 && size_t(j) < s44.size())
        acc += taps[size_t(k + half)] * s44[size_t(j)];
    }
    out[i] = int16_t(std::lround(acc / sum));
  }
  ASSERT_TRUE(RecordingTest::writeWav(dir / "low.wav", out, 44100));
  TapeFiles files;
  ASSERT_TRUE(files.readTapeImage((dir / "low.wav").c_str(), nullptr, 0, 600.0f,
                                  3000.0f));
  EXPECT_EQ(files.getFileCount(), 0);
  const std::vector<Tamrovex::TapeFileNote>& notes = files.getUnplacedNotes();
  // the two data chunks (the header's bits are too short to count)
  ASSERT_EQ(notes.size(), 2U);
  for (const Tamrovex::TapeFileNote& note : notes) {
    EXPECT_EQ(note.kind, Tamrovex::TapeNoteKind::signalWithoutChunk);
    EXPECT_NE(note.text.find("tape signal of "), std::string::npos);
  }
}

TEST(TapeLostChunks, ALeaderThatSwingsWithWowIsNoSignalWithoutAChunk)
{
  // Played with a wow of 10 % at 0.5 Hz into 44100 Hz: measured against
  // the leader before, the next leaders swing near the periods of runs of
  // equal bits before they settle. That tone is their chunks' leader: no
  // note of signal that gave no chunk, whatever else the reading shows.
  TempDir dir;
  std::vector<uint8_t> v = encodeFile(dir, "a", patternBytes(9000, 1));
  const double pi = 3.14159265358979323846;
  for (double phase : { 0.0, pi / 2.0, pi, 1.5 * pi }) {
    std::vector<int16_t> out;
    double position = 0.0;
    for (size_t i = 0; size_t(position) < v.size(); i++) {
      double t = double(i) / 44100.0;
      out.push_back(int16_t(v[size_t(position)] ? 12000 : -12000));
      position += (1.0 + 0.1 * std::sin(pi * t + phase)) * 24000.0 / 44100.0;
    }
    ASSERT_TRUE(RecordingTest::writeWav(dir / "wow.wav", out, 44100));
    TapeFiles files;
    ASSERT_TRUE(files.readTapeImage((dir / "wow.wav").c_str(), nullptr, 0,
                                    600.0f, 3000.0f));
    std::vector<Tamrovex::TapeFileNote> notes = files.getUnplacedNotes();
    for (int i = 0; i < files.getFileCount(); i++) {
      const TapeFile& f = *files.getFile(i);
      notes.insert(notes.end(), f.notes.begin(), f.notes.end());
    }
    for (const Tamrovex::TapeFileNote& note : notes) {
      EXPECT_NE(note.kind, Tamrovex::TapeNoteKind::signalWithoutChunk)
          << "phase " << phase << ": " << note.text;
    }
  }
}

TEST(TapeLostChunks, TheGapRuleFollowsTheSpeedOfTheLeaders)
{
  // Played 1.5 times fast, a lost chunk leaves only 10.8 s between its
  // neighbours, less than the 13.6 s of the nominal rule; scaled by the
  // measured leader it is found. The same tape unharmed, fast or slow,
  // gets no mark.
  TempDir dir;
  std::vector<uint8_t> clean = encode(dir, { { "a", 9000 } });
  std::vector<size_t> s = syncsOf(clean);
  ASSERT_EQ(s.size(), 4U);
  std::vector<uint8_t> damaged = clean;
  std::fill(damaged.begin() + long(dataChunkStart(s[2])),
            damaged.begin() + long(dataChunkStart(s[3])), 0);
  const struct {
    const std::vector<uint8_t> *levels;
    double speed;
    Expected file;
  } cases[] = {
    { &damaged,
      1.5,
      { "a",
        4904,
        true,
        false,
        seconds(s[2] - writerGap) / 1.5,
        { "a chunk is missing" } } },
    { &clean, 1.5, { "a", 9000, false, true, -1.0, {} } },
    { &clean, 0.8, { "a", 9000, false, true, -1.0, {} } },
  };
  for (const auto& c : cases) {
    TapeFiles files;
    readLevels(dir, played(*c.levels, c.speed), files);
    expectFiles(files, { c.file }, "speed " + std::to_string(c.speed));
  }
}

namespace {

  // An EPTE image of the chunks the encoder writes for the files: each
  // block of the image is one chunk's bytes from 0x00 0x6A on.
  std::vector<uint8_t> epteImage(const std::vector<Spec>& specs)
  {
    auto block = [](std::vector<uint8_t>& out, const std::vector<uint8_t>& d) {
      uint16_t c = 0;
      for (uint8_t b : d)
        for (int i = 0; i < 8; i++)
          c = Tamrovex::updateTapeCRC(c, (b >> i) & 1);
      out.push_back(uint8_t(d.size() & 0xFF));
      out.insert(out.end(), d.begin(), d.end());
      out.push_back(uint8_t(c & 0xFF));
      out.push_back(uint8_t(c >> 8));
    };
    std::vector<std::vector<uint8_t>> chunks;
    for (size_t i = 0; i < specs.size(); i++) {
      TapeFile f;
      f.setFileName(specs[i].name);
      std::vector<uint8_t> h = { 0x00, 0x6A, 0xFF };
      std::vector<uint8_t> header = { 0x00, uint8_t(f.fileName.size()) };
      header.insert(header.end(), f.fileName.begin(), f.fileName.end());
      block(h, header);
      chunks.push_back(h);
      std::vector<uint8_t> d = dataOf(i, specs[i]);
      for (size_t k = 0; k <= d.size() / 4096; k++) {
        size_t n = std::min<size_t>(4096, d.size() - 4096 * k);
        std::vector<uint8_t> c = { 0x00, 0x6A, uint8_t((n + 255) / 256) };
        for (size_t b = 0; b < n; b += 256) {
          auto from = d.begin() + long(4096 * k + b);
          block(c, std::vector<uint8_t>(
                       from, from + long(std::min<size_t>(256, n - b))));
        }
        chunks.push_back(c);
      }
    }
    std::vector<uint8_t> image(512, 0);
    uint32_t offset = 0;
    for (size_t i = 0; i < chunks.size(); i++) {
      for (int b = 0; b < 4; b++)
        image[4 * i + size_t(b)] = uint8_t(offset >> (8 * b));
      offset += uint32_t(chunks[i].size());
    }
    const char signature[] = "ENTERPRISE 128K TAPE FILE       ";
    std::copy(signature, signature + 32, image.begin() + 128);
    for (const auto& c : chunks)
      image.insert(image.end(), c.begin(), c.end());
    return image;
  }

}  // namespace

TEST(TapeLostChunks, CleanImagesOfEveryKindGetNoMarkAndNoNote)
{
  // A file with a full chunk and the empty one after it, a short one and
  // one without data (which is not read back).
  const std::vector<Spec> specs = { { "exact.bin", 4096 },
                                    { "hello.bas", 28 },
                                    { "zero", 0 } };
  TempDir dir;
  std::vector<uint8_t> levels = encode(dir, specs);
  std::vector<std::string> images;
  images.push_back(dir / "clean.tape");
  std::vector<int16_t> s24 =
      RecordingTest::renderSignal(dir / "clean.tape", 12000);
  ASSERT_TRUE(RecordingTest::writeWav(dir / "r24.wav", s24, 24000));
  images.push_back(dir / "r24.wav");
  std::vector<int16_t> s44;
  for (size_t i = 0; size_t(double(i) * 24000.0 / 44100.0) < s24.size(); i++)
    s44.push_back(s24[size_t(double(i) * 24000.0 / 44100.0)]);
  ASSERT_TRUE(RecordingTest::writeWav(dir / "r44.wav", s44, 44100));
  images.push_back(dir / "r44.wav");
  std::vector<uint8_t> epte = epteImage(specs);
  std::FILE *f = std::fopen((dir / "clean.epte").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(epte.data(), 1, epte.size(), f);
  std::fclose(f);
  images.push_back(dir / "clean.epte");
  // fuse-emulator-utils' tapeconv turns the recording into a TZX direct
  // recording
  std::string cmd = "tapeconv '" + dir / "r44.wav" + "' '" + dir / "clean.tzx"
                    + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0)
      << "tapeconv (fuse-emulator-utils) is needed";
  images.push_back(dir / "clean.tzx");
  for (const std::string& image : images) {
    SCOPED_TRACE(image);
    TapeFiles files;
    EXPECT_TRUE(
        files.readTapeImage(image.c_str(), nullptr, 0, 600.0f, 3000.0f));
    ASSERT_EQ(files.getFileCount(), 2);
    for (size_t i = 0; i < 2; i++) {
      const TapeFile& t = *files.getFile(int(i));
      TapeFile expected;
      expected.setFileName(specs[i].name);
      EXPECT_EQ(t.fileName, expected.fileName);
      EXPECT_EQ(t.fileData, dataOf(i, specs[i]));
      EXPECT_FALSE(t.hasErrors);
      EXPECT_TRUE(t.isComplete);
      EXPECT_EQ(t.errorTime, -1.0);
      EXPECT_EQ(t.dataChunkTimes.size(), specs[i].size / 4096 + 1);
      EXPECT_TRUE(t.notes.empty()) << t.notes.front().text;
    }
    EXPECT_TRUE(files.getUnplacedNotes().empty());
  }
}

TEST(TapeLostChunks, NotesOfAnImageWithoutFilesAreKeptApart)
{
  // The only file loses its only data chunk: no file, and the notes stay
  // with the list until the next image is read.
  TempDir dir;
  std::vector<uint8_t> v = encode(dir, { { "only", 300 } });
  std::vector<size_t> s = syncsOf(v);
  ASSERT_EQ(s.size(), 2U);
  SignalBuilder b;
  b.period(10).period(6);
  std::copy(b.levels.begin(), b.levels.end(), v.begin() + long(s[1]));
  TapeFiles files;
  readLevels(dir, v, files);
  EXPECT_EQ(files.getFileCount(), 0);
  const std::vector<Tamrovex::TapeFileNote>& notes = files.getUnplacedNotes();
  ASSERT_EQ(notes.size(), 2U);
  EXPECT_EQ(notes[0].text, "header of 'only' not followed by its data");
  EXPECT_NEAR(notes[0].timeSeconds, seconds(s[0]), 0.01);
  EXPECT_EQ(notes[1].text, "leader tone of 2.0 s gave no chunk");
  EXPECT_NEAR(notes[1].timeSeconds, seconds(s[1] - 48000), 0.05);
  // the next image's notes replace them
  readLevels(dir, encode(dir, { { "next", 10 } }), files);
  EXPECT_EQ(files.getFileCount(), 1);
  EXPECT_TRUE(files.getUnplacedNotes().empty());
}
