// The second reader: short recordings of the standard files, worn by a
// small model of a tape and deck made here (wow within a chunk, noise, hum,
// shallow dropouts), which the standard decoder gives up on and the second
// reader recovers; chunks it must refuse (CRC right but the count wrong, a
// dropout that takes the data); and the standard decoder's result without
// it, on the same recordings.

#include "RecordingSupport.hpp"
#include "TapeTestSupport.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeRescueReader.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using Tamrovex::TapeFile;
using Tamrovex::TapeFiles;

using TestFiles::TempDir;

namespace {

  const double pi = 3.14159265358979;

  // How the model wears the recording: the speed swings by wowPercent at
  // wowHz, dips of dipMs down to dipLevel of the signal every dipEverySeconds
  // (none at 0), the signal scaled by level, 50 Hz hum with its harmonics
  // to 1 kHz (the k-th at 1/k) at humDb against the signal's RMS (none
  // below -90), then white noise at snrDb below the signal's RMS (none
  // above 90).
  struct Wear {
    double wowPercent = 0.0;
    double wowHz = 1.0;
    double dipEverySeconds = 0.0;
    double dipMs = 0.0;
    double dipLevel = 1.0;
    double level = 1.0;
    double humDb = -100.0;
    double snrDb = 100.0;
    bool inverted = false;
    // A sound card dropping lostRun samples in a row, every lostEverySeconds
    // from lostFirstSecond on (none at 0).
    int lostRun = 0;
    double lostEverySeconds = 0.0;
    double lostFirstSecond = 0.0;
  };

  // Adds the hum of w to out, whose RMS is signalRms.
  void addHum(std::vector<double>& out, const Wear& w, double signalRms)
  {
    if (w.humDb < -90.0)
      return;
    const int harmonics = 20;
    double sumSquares = 0.0;
    for (int k = 1; k <= harmonics; k++)
      sumSquares += 0.5 / double(k * k);
    // Unit amplitude for the fundamental gives an RMS of sqrt(sumSquares).
    double scale =
        signalRms * std::pow(10.0, w.humDb / 20.0) / std::sqrt(sumSquares);
    for (size_t i = 0; i < out.size(); i++) {
      double t = double(i) / 44100.0;
      for (int k = 1; k <= harmonics; k++)
        out[i] += scale / double(k)
                  * std::sin(2.0 * pi * 50.0 * double(k) * t + 0.7 * double(k));
    }
  }

  // The 24000 Hz signal of a native image played through the model into a
  // 44100 Hz recording.
  std::vector<int16_t> wornRecording(const std::string& tapePath, const Wear& w,
                                     unsigned seed)
  {
    std::vector<int16_t> src = RecordingTest::renderSignal(tapePath, 12000);
    std::vector<double> out;
    double t = 0.0;  // position in the source, in seconds
    for (size_t i = 0;; i++) {
      size_t k = size_t(t * 24000.0);
      if (k >= src.size())
        break;
      double now = double(i) / 44100.0;
      double v = double(src[k]) * (w.inverted ? -w.level : w.level);
      if (w.dipEverySeconds > 0.0
          && std::fmod(now, w.dipEverySeconds) < w.dipMs / 1000.0)
        v *= w.dipLevel;
      out.push_back(v);
      t += (1.0 + w.wowPercent / 100.0 * std::sin(2.0 * pi * w.wowHz * now))
           / 44100.0;
    }
    double power = 0.0;
    for (double v : out)
      power += v * v;
    const double rms = std::sqrt(power / double(out.size()));
    addHum(out, w, rms);
    double sigma =
        (w.snrDb < 90.0 ? rms / std::pow(10.0, w.snrDb / 20.0) : 0.0);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<int16_t> pcm;
    pcm.reserve(out.size());
    double nextLoss = (w.lostEverySeconds > 0.0 ? w.lostFirstSecond : -1.0);
    for (size_t i = 0; i < out.size(); i++) {
      double v = out[i] + sigma * noise(rng);
      if (nextLoss >= 0.0 && double(i) / 44100.0 >= nextLoss) {
        i += size_t(w.lostRun) - 1U;
        nextLoss += w.lostEverySeconds;
        continue;
      }
      pcm.push_back(
          int16_t(std::max(-32768.0, std::min(32767.0, std::round(v)))));
    }
    return pcm;
  }

  struct ReadResult {
    std::string problems;  // empty: every file back exactly
    int recovered = 0;     // files marked recovered
    Tamrovex::TapeRescueStats stats;
  };

  ReadResult readBack(const std::string& wav, TapeFiles& clean, bool second)
  {
    TapeFiles files;
    files.setSecondReader(second);
    files.readTapeImage(wav.c_str(), nullptr, 0, 600.0f, 3000.0f);
    ReadResult r;
    r.problems = RecordingTest::compareFiles(files, clean);
    for (int i = 0; i < files.getFileCount(); i++)
      r.recovered += files.getFile(i)->isRecovered;
    r.stats = files.getRescueStats();
    return r;
  }

  struct Case {
    const char *what;
    Wear wear;
    // Whether some block is read only with turned bits.
    bool needsTurnedBits = false;
  };

  // Each recording: the standard decoder loses a file, the second reader
  // gives every file back exactly, marked recovered, within its bound of
  // candidates.
  void expectRecovered(const std::vector<Case>& cases)
  {
    TempDir dir;
    std::string tape = dir / "clean.tape";
    RecordingTest::writeStandardTape(tape, dir.path());
    TapeFiles clean;
    clean.readTapeImage(tape.c_str(), nullptr, 0, 600.0f, 3000.0f);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::string wav = dir / "worn.wav";
      ASSERT_TRUE(
          RecordingTest::writeWav(wav, wornRecording(tape, c.wear, 1), 44100));
      ReadResult strict = readBack(wav, clean, false);
      EXPECT_NE(strict.problems, "");
      EXPECT_EQ(strict.recovered, 0);
      EXPECT_EQ(strict.stats.candidatesTried, 0U);
      ReadResult second = readBack(wav, clean, true);
      EXPECT_EQ(second.problems, "");
      EXPECT_GE(second.recovered, 1);
      // Every block of a recovered chunk was a candidate; no block had
      // more than its cap.
      EXPECT_GE(second.stats.chunksRecovered, uint64_t(second.recovered));
      EXPECT_GE(second.stats.candidatesTried, second.stats.blocksAccepted);
      EXPECT_LE(second.stats.candidatesTried,
                uint64_t(Tamrovex::TapeRescueReader::maxCandidatesPerBlock)
                    * second.stats.damagedBlocksTried);
      EXPECT_EQ(second.stats.blocksTurned > 0U, c.needsTurnedBits);
    }
  }

  // The two lists hold the same files with the same marks, places and
  // notes, none of them recovered.
  void expectSameFiles(TapeFiles& a, TapeFiles& b)
  {
    ASSERT_EQ(a.getFileCount(), b.getFileCount());
    for (int i = 0; i < a.getFileCount(); i++) {
      const TapeFile& f = *a.getFile(i);
      const TapeFile& g = *b.getFile(i);
      SCOPED_TRACE("file " + std::to_string(i));
      EXPECT_EQ(f.fileName, g.fileName);
      EXPECT_EQ(f.fileData, g.fileData);
      EXPECT_EQ(f.hasErrors, g.hasErrors);
      EXPECT_EQ(f.isComplete, g.isComplete);
      EXPECT_EQ(f.errorTime, g.errorTime);
      EXPECT_EQ(f.dataChunkTimes, g.dataChunkTimes);
      ASSERT_EQ(f.notes.size(), g.notes.size());
      for (size_t k = 0; k < f.notes.size(); k++)
        EXPECT_EQ(f.notes[k].text, g.notes[k].text);
      EXPECT_FALSE(f.isRecovered);
      EXPECT_FALSE(g.isRecovered);
    }
  }

  // Where each chunk's sync period starts in the encoder's signal: 8
  // samples high and 8 low, which nothing else in it is.
  std::vector<size_t> syncsOf(const std::vector<uint8_t>& v)
  {
    std::vector<size_t> syncs;
    for (size_t i = 0; i + 16 < v.size(); i++) {
      if ((i == 0 || v[i - 1] == 0) && v[i] == 1) {
        size_t j = i;
        while (j < v.size() && v[j] == 1)
          j++;
        size_t k = j;
        while (k < v.size() && v[k] == 0)
          k++;
        if (j - i == 8 && k - j == 8)
          syncs.push_back(i);
      }
    }
    return syncs;
  }

}  // namespace

TEST(TapeRescue, SpeedChangesWithinAChunkAreFollowed)
{
  std::vector<Case> cases;
  Wear w;
  w.wowPercent = 10.0;
  w.wowHz = 2.0;
  cases.push_back({ "wow of 10 % at 2 Hz", w });
  w.wowPercent = 12.0;
  w.wowHz = 4.0;
  w.inverted = true;
  cases.push_back({ "wow of 12 % at 4 Hz, inverted", w });
  expectRecovered(cases);
}

TEST(TapeRescue, NoiseAndShallowDropoutsAreReadThrough)
{
  std::vector<Case> cases;
  {
    Wear w;
    w.snrDb = 4.0;
    cases.push_back({ "white noise 4 dB below the signal", w });
  }
  {
    Wear w;
    w.dipEverySeconds = 0.7;
    w.dipMs = 6.0;
    w.dipLevel = 0.05;
    cases.push_back({ "dips of 6 ms to 5 % every 0.7 s", w });
  }
  {
    Wear w;
    w.wowPercent = 6.0;
    w.wowHz = 1.5;
    w.snrDb = 8.0;
    cases.push_back({ "wow of 6 % at 1.5 Hz and noise at 8 dB", w });
  }
  {
    // Past the input filter the harmonics from about 300 Hz up still shift
    // the zero crossings and lift the envelope: without the strategies
    // that take the hum out, the second reader loses a file here too.
    Wear w;
    w.level = 0.25;
    w.humDb = 1.0;
    cases.push_back({ "50 Hz hum with harmonics 1 dB above the signal", w });
  }
  expectRecovered(cases);
}

// A lost run moves every edge after it; the period it falls in reads as
// the other bit, or its edge comes early, and a 1 that loses 8 of its 14.7
// samples is all but gone after the filter (the strategy that restores such
// bits counts it). The cases lose runs every 0.37 s (several in every data
// chunk) or every 0.61 s: every block that one hits fails its CRC in every
// strategy's reading and is read only with its most doubtful bits turned.
TEST(TapeRescue, SamplesLostWithinABitAreReadWithTurnedBits)
{
  const struct {
    const char *what;
    int run;
    double everySeconds;
  } runs[] = {
    { "runs of 3 samples", 3, 0.37 },
    { "runs of 4 samples", 4, 0.37 },
    { "runs of 8 samples", 8, 0.61 },
  };
  std::vector<Case> cases;
  for (const auto& r : runs) {
    Wear w;
    w.lostRun = r.run;
    w.lostEverySeconds = r.everySeconds;
    w.lostFirstSecond = 0.1;
    cases.push_back({ r.what, w, true });
  }
  expectRecovered(cases);
}

TEST(TapeRescue, ChunksThatDoNotHoldAreRefused)
{
  TempDir dir;
  struct Refusal {
    const char *what;
    // the tape's signal at 24000 Hz, edited; true to read it as a sound
    // recording (else as a native image)
    std::function<std::vector<uint8_t>(std::vector<uint8_t>,
                                       const std::vector<size_t>&)>
        edit;
    bool asSound;
  };
  const Refusal cases[] = {
    { "every CRC right, but the count byte says 8 of 16 blocks",
      [](std::vector<uint8_t> v, const std::vector<size_t>& s) {
        // 0x10 and 0x08 have one 1 bit each: the signal keeps its length.
        // The count follows the sync (16 samples), 00 (96) and 6A (80).
        SignalBuilder b;
        b.byte(0x08);
        std::copy(b.levels.begin(), b.levels.end(),
                  v.begin() + long(s[1] + 16 + 96 + 80));
        return v;
      },
      false },
    { "40 ms of silence in the middle of a block",
      [](std::vector<uint8_t> v, const std::vector<size_t>& s) {
        std::fill(v.begin() + long(s[1] + 20000),
                  v.begin() + long(s[1] + 20960), 0);
        return v;
      },
      true },
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    std::string clean = dir / "clean.tape";
    RecordingTest::writeSizedTape(clean, dir.path(), { 5000, 300 });
    std::vector<uint8_t> levels = readNativeImage(clean);
    std::vector<size_t> syncs = syncsOf(levels);
    ASSERT_EQ(syncs.size(), 5U);
    std::string edited = dir / "edited.tape";
    writeNativeImage(edited, c.edit(levels, syncs));
    std::string image = edited;
    if (c.asSound) {
      image = dir / "edited.wav";
      ASSERT_TRUE(RecordingTest::writeWav(
          image, RecordingTest::renderSignal(edited, 12000), 24000));
    }
    TapeFiles strict;
    strict.readTapeImage(image.c_str(), nullptr, 0, 600.0f, 3000.0f);
    TapeFiles second;
    second.setSecondReader(true);
    second.readTapeImage(image.c_str(), nullptr, 0, 600.0f, 3000.0f);
    ASSERT_GE(strict.getFileCount(), 1);
    EXPECT_TRUE(strict.getFile(0)->hasErrors);
    expectSameFiles(strict, second);
    const Tamrovex::TapeRescueStats& stats = second.getRescueStats();
    EXPECT_GE(stats.stretchesTried, 1U);
    EXPECT_EQ(stats.chunksRecovered, 0U);
    EXPECT_EQ(stats.blocksAccepted, 0U);
    EXPECT_GE(stats.candidatesTried, 1U);
  }
}

// A block that stays damaged gets every reading the limit allows and no
// more: the merge gives each recording's second reader a share of the six.
TEST(TapeRescue, TheCandidateLimitBoundsEveryBlock)
{
  TempDir dir;
  std::string clean = dir / "clean.tape";
  RecordingTest::writeSizedTape(clean, dir.path(), { 5000, 300 });
  std::vector<uint8_t> levels = readNativeImage(clean);
  std::vector<size_t> syncs = syncsOf(levels);
  ASSERT_EQ(syncs.size(), 5U);
  std::fill(levels.begin() + long(syncs[1] + 20000),
            levels.begin() + long(syncs[1] + 20960), 0);
  std::string edited = dir / "edited.tape";
  writeNativeImage(edited, levels);
  std::string wav = dir / "edited.wav";
  ASSERT_TRUE(RecordingTest::writeWav(
      wav, RecordingTest::renderSignal(edited, 12000), 24000));
  uint64_t perBlockAtSix = 0U;
  for (int limit : { 6, 3, 2, 1 }) {
    SCOPED_TRACE(limit);
    TapeFiles files;
    files.setSecondReader(true, limit);
    files.readTapeImage(wav.c_str(), nullptr, 0, 600.0f, 3000.0f);
    const Tamrovex::TapeRescueStats& s = files.getRescueStats();
    ASSERT_GE(s.damagedBlocksTried, 1U);
    EXPECT_LE(s.candidatesTried, uint64_t(limit) * s.damagedBlocksTried);
    if (limit == 6)
      perBlockAtSix = s.candidatesTried / s.damagedBlocksTried;
  }
  // the limit is what stops it: unlimited, a damaged block gets more
  EXPECT_GT(perBlockAtSix, 1U);
}

// Every block before the last of a data chunk lies at its own place, 2072
// bits after the one before, whatever its length byte reads. The blocks of
// this file are made so that a reading that followed a length byte misread
// short would land exactly on the next block, one place early (byte j of
// each block is 255 - j, so the "block" after a misread length L is
// 253 - L bytes long and ends where the real block does): noise that
// misreads a length byte in one strategy's reading must not move its
// blocks, whichever readings the chunk is combined from.
TEST(TapeRescue, ABlockIsTakenOnlyAtItsOwnPlace)
{
  TempDir dir;
  std::vector<uint8_t> data(4097);
  for (size_t i = 0; i < data.size(); i++) {
    size_t j = i % 256;
    data[i] = uint8_t(j < 3 ? (i / 256) * 37 + j * 101 + 5 : 255 - j);
  }
  std::string bin = dir / "trap.bin";
  {
    std::FILE *f = std::fopen(bin.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  std::string tape = dir / "trap.tape";
  TapeFiles clean;
  clean.importFile(bin.c_str());
  clean.writeTapeImage(tape.c_str(), true);
  // Noise sequences under which one reading misreads a length byte and
  // others read the blocks it then fails.
  const struct {
    double snrDb;
    unsigned seed;
  } cases[] = { { 3.0, 183 }, { 3.5, 203 }, { 4.0, 203 } };
  for (const auto& c : cases) {
    SCOPED_TRACE("noise " + std::to_string(c.snrDb) + " dB, sequence "
                 + std::to_string(c.seed));
    Wear w;
    w.snrDb = c.snrDb;
    std::string wav = dir / "noisy.wav";
    ASSERT_TRUE(
        RecordingTest::writeWav(wav, wornRecording(tape, w, c.seed), 44100));
    TapeFiles files;
    files.setSecondReader(true);
    files.readTapeImage(wav.c_str(), nullptr, 0, 600.0f, 3000.0f);
    EXPECT_EQ(RecordingTest::auditFiles(files, clean).wrong, 0);
    EXPECT_EQ(RecordingTest::compareFiles(files, clean), "");
    EXPECT_GE(files.getRescueStats().chunksRecovered, 1U);
  }
}
