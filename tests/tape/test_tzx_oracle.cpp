// The TZX/TAP player against an outside oracle: Debian's fuse-emulator-utils
// (tape2pulses lists the pulses of a TZX or TAP file in 3.5 MHz clock cycles
// with their levels; tapeconv turns a TAP file into TZX). Every file is built
// here; the oracle's pulses are converted to samples with the player's own
// rounding and compared with the edges that Tape_TZX plays.
//
// The signals are compared as runs of equal level, split at the pauses (runs
// of 5 ms or more). Inside a stretch between pauses every run must match,
// with these deliberate differences of the player, checked exactly:
//   - the first pulse after a pause is silent in the player (pauses are
//     forced low, the edge that would end them is not played), so it
//     becomes part of the pause; likewise the first millisecond of a pause
//     may stand out as one run at the level after the last edge;
//   - standard speed blocks (ID 0x10 and TAP) always have 5643 pilot pulses,
//     where the oracle plays 8063 before a header and 3223 before data;
//   - a pause is a whole number of 1 ms pulses of (rate + 500) / 1000
//     samples, so it may differ from the exact length by up to half a
//     millisecond; TAP blocks end with 1500 ms, the oracle's with 1000 ms;
//   - the tape starts with 150 ms of silence (one sample less: the first
//     1 ms pulse is counted from the rewind) and ends with the last level
//     held for two more seconds.
#include "tape/Tape_TZX.hpp"
#include "TapeImagesTestUtil.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

using Tamrovex::Tape_TZX;
using namespace TapeTest;

namespace {

  const uint64_t clockHz = 3500000U;

  struct Pulse {
    uint64_t cycles;
    int level;
  };

  bool haveOracle()
  {
    return (access("/usr/bin/tape2pulses", X_OK) == 0
            && access("/usr/bin/tapeconv", X_OK) == 0);
  }

  int runCommand(const std::string& cmd)
  {
    return std::system((cmd + " >/dev/null 2>&1").c_str());
  }

  std::vector<Pulse> oraclePulses(const TempDir& dir, const std::string& in)
  {
    std::string out = dir / "pulses.txt";
    EXPECT_EQ(runCommand("/usr/bin/tape2pulses '" + in + "' '" + out + "'"), 0);
    std::vector<Pulse> v;
    std::FILE *f = std::fopen(out.c_str(), "r");
    if (!f)
      return v;
    unsigned long long c;
    int level;
    while (std::fscanf(f, "%llu : %d", &c, &level) == 2)
      v.push_back(Pulse{ uint64_t(c), level });
    std::fclose(f);
    return v;
  }

  uint64_t toSamples(uint64_t cycles, uint64_t rate)
  {
    return (rate * cycles + clockHz / 2U) / clockHz;
  }

  // A run of equal level in the oracle's signal, with the pulses it is
  // made of (their lengths in cycles).
  struct OracleRun {
    uint64_t samples;
    std::vector<uint64_t> pulses;
  };

  // The oracle's pulses as runs of equal level, in samples. Each pulse is
  // converted on its own, as the player converts each pulse length. With
  // directCycles set, runs shorter than a pause are direct recording bits
  // of that many cycles, converted like the player does (the remainder is
  // carried from bit to bit). The oracle marks a stop of the tape with a
  // pulse of length 0, which the player does not have: no run crosses it,
  // and stopMarks counts them.
  std::vector<OracleRun> oracleRuns(const std::vector<Pulse>& pulses,
                                    uint64_t rate, uint64_t directCycles,
                                    uint64_t gapSamples, int& stopMarks)
  {
    struct R {
      int level;
      uint64_t samples;
      uint64_t cycles;
      std::vector<uint64_t> pulses;
    };
    std::vector<R> merged;
    bool isAfterStop = false;
    stopMarks = 0;
    for (const Pulse& p : pulses) {
      if (p.cycles == 0U) {
        isAfterStop = true;
        stopMarks++;
        continue;
      }
      if (!merged.empty() && merged.back().level == p.level && !isAfterStop) {
        merged.back().samples += toSamples(p.cycles, rate);
        merged.back().cycles += p.cycles;
        merged.back().pulses.push_back(p.cycles);
      }
      else {
        merged.push_back(
            R{ p.level, toSamples(p.cycles, rate), p.cycles, { p.cycles } });
      }
      isAfterStop = false;
    }
    std::vector<OracleRun> v;
    uint64_t drRate = 0, phase = 0;
    if (directCycles) {
      drRate = (clockHz + directCycles / 2U) / directCycles;
      phase = drRate / 2U;
    }
    for (const R& r : merged) {
      uint64_t n = r.samples;
      if (directCycles && r.samples < gapSamples
          && r.cycles % directCycles == 0U) {
        n = 0;
        for (uint64_t i = 0; i < r.cycles / directCycles; i++) {
          uint64_t x = phase + rate;
          n += x / drRate;
          phase = x % drRate;
        }
      }
      v.push_back(OracleRun{ n, r.pulses });
    }
    return v;
  }

  // Plays the whole tape; a stop block switches playback off, and playing
  // goes on as a user would start it again.
  std::vector<uint64_t> playerRuns(Tamrovex::Tape& tape, int& stopCount)
  {
    std::vector<SignalRun> all;
    stopCount = 0;
    for (;;) {
      std::vector<SignalRun> part = playRuns(tape, 50000000U);
      for (const SignalRun& r : part) {
        if (!all.empty() && all.back().level == r.level)
          all.back().length += r.length;
        else
          all.push_back(r);
      }
      if (tape.getIsPlaybackOn())
        break;
      stopCount++;
    }
    return runLengths(all);
  }

  // A signal split at its pauses: gaps[k] comes before segments[k], and
  // the last gap follows the last segment.
  template <typename T>
  struct Split {
    std::vector<std::vector<T>> segments;
    std::vector<std::vector<T>> gaps;
  };

  inline uint64_t samplesOf(uint64_t n)
  {
    return n;
  }
  inline uint64_t samplesOf(const OracleRun& r)
  {
    return r.samples;
  }

  template <typename T>
  Split<T> splitAtPauses(const std::vector<T>& runs, uint64_t gapSamples)
  {
    Split<T> s;
    s.gaps.emplace_back();
    bool inSegment = false;
    for (const T& r : runs) {
      if (samplesOf(r) >= gapSamples) {
        if (inSegment)
          s.gaps.emplace_back();
        s.gaps.back().push_back(r);
        inSegment = false;
      }
      else {
        if (!inSegment)
          s.segments.emplace_back();
        s.segments.back().push_back(r);
        inSegment = true;
      }
    }
    if (inSegment)
      s.gaps.emplace_back();
    return s;
  }

  // At least this many equal runs in a row are a tone (a pilot tone).
  const size_t minToneRuns = 50;

  struct Token {
    uint64_t length;
    uint64_t count;
  };

  template <typename T>
  std::vector<Token> tokens(const std::vector<T>& runs, size_t a, size_t b)
  {
    std::vector<Token> t;
    size_t i = a;
    while (i < b) {
      size_t j = i;
      while (j < b && samplesOf(runs[j]) == samplesOf(runs[i]))
        j++;
      if (j - i >= minToneRuns) {
        t.push_back(Token{ samplesOf(runs[i]), j - i });
      }
      else {
        for (size_t k = i; k < j; k++)
          t.push_back(Token{ samplesOf(runs[k]), 1 });
      }
      i = j;
    }
    return t;
  }

  struct Report {
    uint64_t runsCompared = 0;
    std::vector<std::string> differences;
  };

  // How runs at the edges of a stretch move into the pauses beside it: the
  // oracle's first or last run (oa, ob), the player's first or last (ua, ub).
  struct Trim {
    int oa, ob, ua, ub;
    uint64_t runs;
    std::vector<std::string> notes;
  };

  // The player's pause of ms milliseconds: whole 1 ms pulses.
  uint64_t pauseSamples(uint64_t ms, uint64_t rate)
  {
    const uint64_t samplesPerMs = (rate + 500U) / 1000U;
    return (ms * rate + samplesPerMs * 500U) / (samplesPerMs * 1000U)
           * samplesPerMs;
  }

  // The pauses around and between the stretches, in samples.
  struct Pauses {
    std::vector<uint64_t> want;    // what the player must make of each
    std::vector<uint64_t> oracle;  // the oracle's own
  };

  // What the player's pause k must be, from the oracle's: pause pulses
  // become whole milliseconds (TAP pauses are 1500 ms, the oracle's
  // 1000 ms), other pulses in it are converted as they are.
  Pauses expectedPauses(const Split<OracleRun>& o, bool isTAP, uint64_t rate)
  {
    const uint64_t gapCycles = clockHz * 5U / 1000U;
    const size_t nSeg = o.segments.size();
    Pauses p{ std::vector<uint64_t>(nSeg + 1, 0U),
              std::vector<uint64_t>(nSeg + 1, 0U) };
    for (size_t k = 0; k <= nSeg; k++) {
      for (const OracleRun& r : o.gaps[k]) {
        p.oracle[k] += r.samples;
        for (uint64_t c : r.pulses) {
          if (c >= gapCycles)
            p.want[k] +=
                pauseSamples(isTAP ? 1500U : c * 1000U / clockHz, rate);
          else
            p.want[k] += toSamples(c, rate);
        }
      }
    }
    // The lead-in pause (one sample short) and the level held at the end.
    p.want[0] += pauseSamples(150, rate) - 1U;
    p.want[nSeg] += 2U * rate + 1U;
    return p;
  }

  // Every way of trimming one stretch (the oracle's runs os, the player's
  // us) whose runs then match; standard speed pilot tones may differ in
  // length, and each such difference is noted.
  std::vector<Trim> matchingTrims(const std::vector<OracleRun>& os,
                                  const std::vector<uint64_t>& us,
                                  uint64_t pilotSamples)
  {
    std::vector<Trim> trims;
    for (int m = 0; m < 16; m++) {
      Trim t{ m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1, 0, {} };
      if (size_t(t.oa + t.ob) > os.size() || size_t(t.ua + t.ub) > us.size())
        continue;
      std::vector<Token> ot =
          tokens(os, size_t(t.oa), os.size() - size_t(t.ob));
      std::vector<Token> ut =
          tokens(us, size_t(t.ua), us.size() - size_t(t.ub));
      if (ot.size() != ut.size())
        continue;
      bool ok = true;
      for (size_t i = 0; i < ot.size() && ok; i++) {
        if (ot[i].length != ut[i].length) {
          ok = false;
        }
        else if (ot[i].count != ut[i].count) {
          // Standard speed pilot tones only.
          ok = (ot[i].length == pilotSamples
                && (ut[i].count == 5643U || ut[i].count == 5642U)
                && (ot[i].count == 8063U || ot[i].count == 3223U
                    || ot[i].count == 8062U || ot[i].count == 3222U));
          if (ok) {
            // A first pulse moved into the pause still belongs to the tone.
            uint64_t moved = (i == 0 && t.oa) ? 1U : 0U;
            t.notes.push_back("pilot tone of "
                              + std::to_string(ut[i].count + moved)
                              + " pulses (oracle "
                              + std::to_string(ot[i].count + moved) + ")");
          }
        }
        t.runs += ut[i].count;
      }
      if (ok)
        trims.push_back(t);
    }
    return trims;
  }

  // The differences that the chosen trims (one per stretch) and the pauses
  // stand for, into rep.
  void reportDifferences(const std::vector<const Trim *>& chosen,
                         const Pauses& pauses, Report& rep)
  {
    for (size_t k = 0; k < chosen.size(); k++) {
      const Trim& t = *chosen[k];
      rep.runsCompared += t.runs;
      for (const std::string& n : t.notes)
        rep.differences.push_back(n);
      if (t.oa && !t.ua)
        rep.differences.push_back("first pulse after pause " + std::to_string(k)
                                  + " silent");
      if (t.ub)
        rep.differences.push_back("pause " + std::to_string(k + 1)
                                  + " starts with 1 ms at the level after the"
                                    " last edge");
    }
    for (size_t k = 0; k < pauses.want.size(); k++) {
      int64_t d = int64_t(pauses.want[k]) - int64_t(pauses.oracle[k]);
      if (d != 0) {
        rep.differences.push_back("pause " + std::to_string(k) + ": "
                                  + std::to_string(d)
                                  + " samples more than the oracle's");
      }
    }
  }

  void compareWithOracle(const TempDir& dir, const std::string& fileName,
                         bool isTAP, uint64_t directCycles, Report& rep)
  {
    const uint64_t rate = (isTAP ? 53030U : 109375U);
    const uint64_t gapSamples = rate * 5U / 1000U;
    int stopMarks = 0;
    std::vector<OracleRun> want = oracleRuns(
        oraclePulses(dir, fileName), rate, directCycles, gapSamples, stopMarks);
    Tape_TZX tape(fileName.c_str(), 1);
    ASSERT_EQ(uint64_t(tape.getSampleRate()), rate);
    int stopCount = 0;
    std::vector<uint64_t> got = playerRuns(tape, stopCount);
    Split<OracleRun> o = splitAtPauses(want, gapSamples);
    Split<uint64_t> u = splitAtPauses(got, gapSamples);
    ASSERT_EQ(u.segments.size(), o.segments.size())
        << "stretches between pauses";
    ASSERT_FALSE(o.segments.empty());
    const size_t nSeg = o.segments.size();
    const Pauses pauses = expectedPauses(o, isTAP, rate);
    const std::vector<uint64_t>& wantGap = pauses.want;
    const std::vector<uint64_t>& oracleGap = pauses.oracle;
    std::vector<uint64_t> gotGap(nSeg + 1, 0U);
    for (size_t k = 0; k <= nSeg; k++) {
      for (uint64_t r : u.gaps[k])
        gotGap[k] += r;
    }
    // Every way of trimming each stretch whose runs then match.
    const uint64_t pilotSamples = toSamples(2168, rate);
    std::vector<std::vector<Trim>> trims(nSeg);
    for (size_t k = 0; k < nSeg; k++) {
      trims[k] = matchingTrims(o.segments[k], u.segments[k], pilotSamples);
      EXPECT_FALSE(trims[k].empty())
          << "stretch " << k << ": " << o.segments[k].size()
          << " runs in the oracle, " << u.segments[k].size() << " played";
    }
    if (testing::Test::HasFailure())
      return;
    // Choose trims so that every pause, with the runs moved into it, is
    // exactly what the player makes of the oracle's pause.
    auto gapMatches = [&](size_t k, const Trim *before, const Trim *after) {
      uint64_t g = gotGap[k], w = wantGap[k];
      if (before) {
        g += before->ub ? u.segments[k - 1].back() : 0U;
        w += before->ob ? o.segments[k - 1].back().samples : 0U;
      }
      if (after) {
        g += after->ua ? u.segments[k].front() : 0U;
        w += after->oa ? o.segments[k].front().samples : 0U;
      }
      return g == w;
    };
    // paths[k][i]: a trim index for each stretch up to k, ending in trim i.
    std::vector<std::vector<std::vector<size_t>>> paths(nSeg);
    for (size_t i = 0; i < trims[0].size(); i++) {
      if (gapMatches(0, nullptr, &trims[0][i]))
        paths[0].push_back({ i });
    }
    for (size_t k = 1; k < nSeg; k++) {
      for (size_t i = 0; i < trims[k].size(); i++) {
        for (const std::vector<size_t>& p : paths[k - 1]) {
          if (gapMatches(k, &trims[k - 1][p.back()], &trims[k][i])) {
            std::vector<size_t> q = p;
            q.push_back(i);
            paths[k].push_back(q);
            break;
          }
        }
      }
    }
    const std::vector<size_t> *found = nullptr;
    for (const std::vector<size_t>& p : paths[nSeg - 1]) {
      if (gapMatches(nSeg, &trims[nSeg - 1][p.back()], nullptr)) {
        found = &p;
        break;
      }
    }
    if (!found) {
      size_t k = 0;
      while (k < nSeg && !paths[k].empty())
        k++;
      ADD_FAILURE() << "no consistent pauses; pause " << k << " played "
                    << gotGap[k] << " samples, oracle " << oracleGap[k]
                    << ", expected " << wantGap[k] << " before moved runs";
      return;
    }
    std::vector<const Trim *> chosen;
    for (size_t k = 0; k < nSeg; k++)
      chosen.push_back(&trims[k][(*found)[k]]);
    reportDifferences(chosen, pauses, rep);
    EXPECT_EQ(stopCount, stopMarks) << "stops of the tape";
    if (stopMarks) {
      rep.differences.push_back(std::to_string(stopMarks)
                                + " stop(s): the oracle has no edge there");
    }
  }

  // TZX block builders.
  Bytes tzxHeader()
  {
    Bytes b;
    append(b, std::string("ZXTape!\x1a\x01\x14", 10));
    return b;
  }

  Bytes tapBlock(uint8_t flag, const Bytes& payload)
  {
    Bytes body = { flag };
    append(body, payload);
    uint8_t crc = 0;
    for (uint8_t x : body)
      crc = uint8_t(crc ^ x);
    body.push_back(crc);
    Bytes b;
    le16(b, uint32_t(body.size()));
    append(b, body);
    return b;
  }

  Bytes spectrumHeader(const std::string& name, uint32_t length)
  {
    Bytes p = { 3 };
    std::string n = name;
    n.resize(10, ' ');
    append(p, n);
    le16(p, length);
    le16(p, 0x8000);
    le16(p, length);
    return p;
  }

  Bytes pseudoData(size_t n, uint32_t seed)
  {
    Bytes b;
    for (size_t i = 0; i < n; i++) {
      seed = seed * 1103515245U + 12345U;
      b.push_back(uint8_t(seed >> 16));
    }
    return b;
  }

  void standardBlock(Bytes& f, uint32_t pauseMs, const Bytes& tapBlockBytes)
  {
    f.push_back(0x10);
    le16(f, pauseMs);
    append(f, tapBlockBytes);  // includes the 16-bit length
  }

  void pureTone(Bytes& f, uint32_t cycles, uint32_t count)
  {
    f.push_back(0x12);
    le16(f, cycles);
    le16(f, count);
  }

  void pulseSequence(Bytes& f, const std::vector<uint32_t>& cycles)
  {
    f.push_back(0x13);
    f.push_back(uint8_t(cycles.size()));
    for (uint32_t c : cycles)
      le16(f, c);
  }

  void pureData(Bytes& f, uint32_t zero, uint32_t one, uint32_t lastBits,
                uint32_t pauseMs, const Bytes& data)
  {
    f.push_back(0x14);
    le16(f, zero);
    le16(f, one);
    f.push_back(uint8_t(lastBits));
    le16(f, pauseMs);
    le24(f, uint32_t(data.size()));
    append(f, data);
  }

  void directRecording(Bytes& f, uint32_t cycles, uint32_t pauseMs,
                       uint32_t lastBits, const Bytes& data)
  {
    f.push_back(0x15);
    le16(f, cycles);
    le16(f, pauseMs);
    f.push_back(uint8_t(lastBits));
    le24(f, uint32_t(data.size()));
    append(f, data);
  }

  void pause(Bytes& f, uint32_t ms)
  {
    f.push_back(0x20);
    le16(f, ms);
  }

  void text(Bytes& f, const std::string& s)
  {
    f.push_back(0x30);
    f.push_back(uint8_t(s.size()));
    append(f, s);
  }

  struct FileCase {
    const char *name;
    Bytes content;
    bool isTAP;
    uint64_t directCycles;  // 0: no slow direct recording
  };

  std::vector<FileCase> handBuiltFiles()
  {
    std::vector<FileCase> files;
    {
      // A header and a data block, as a Spectrum saves them.
      Bytes f = tzxHeader();
      Bytes data = pseudoData(40, 1);
      standardBlock(f, 1000, tapBlock(0x00, spectrumHeader("oracle", 40)));
      standardBlock(f, 700, tapBlock(0xFF, data));
      files.push_back({ "standard.tzx", f, false, 0 });
    }
    {
      // A turbo block straight into a tone, a pulse sequence and pure data,
      // then pauses, a stop, text, a group and a loop.
      Bytes f = tzxHeader();
      f.push_back(0x11);
      for (uint32_t v : { 1000U, 300U, 320U, 500U, 1000U, 300U })
        le16(f, v);
      f.push_back(6);
      le16(f, 0);
      le24(f, 3);
      append(f, Bytes{ 0xF0, 0x0F, 0xFF });
      pureTone(f, 1500, 20);
      // (No empty pulse sequence here: the oracle plays garbage after one.
      // The player skips it, as its own tests show.)
      pulseSequence(f, { 500, 600, 700 });
      pureData(f, 855, 1710, 3, 20, { 0xA5, 0xE0 });
      pause(f, 30);
      text(f, "pure tone next");
      pureTone(f, 2000, 7);
      pause(f, 0);  // stop the tape
      pureTone(f, 2000, 3);
      f.push_back(0x21);  // group start
      f.push_back(5);
      append(f, std::string("group"));
      pureTone(f, 2500, 3);
      f.push_back(0x22);  // group end
      f.push_back(0x24);  // loop start, 3 times
      le16(f, 3);
      pureTone(f, 1800, 5);
      pulseSequence(f, { 900 });
      f.push_back(0x25);
      pureData(f, 600, 1200, 8, 0, pseudoData(5, 2));
      pause(f, 15);
      files.push_back({ "mixed.tzx", f, false, 0 });
    }
    {
      // Direct recording at exactly one sample a bit, then glue and
      // information blocks, then pure data.
      Bytes f = tzxHeader();
      directRecording(f, 32, 10, 8, { 0xF0, 0x0F, 0xAA, 0x00, 0xFF });
      directRecording(f, 64, 12, 5, { 0x3C, 0xC3, 0xF8 });
      append(f, std::string("\x5AXTape!\x1a\x01\x14", 10));
      f.push_back(0x32);  // archive information
      le16(f, 4);
      append(f, Bytes{ 1, 0x00, 1, 'x' });
      f.push_back(0x33);  // hardware type
      f.push_back(1);
      append(f, Bytes{ 0, 1, 2 });
      f.push_back(0x31);  // message
      f.push_back(2);
      f.push_back(2);
      append(f, std::string("hi"));
      pureData(f, 700, 1400, 8, 25, pseudoData(4, 3));
      files.push_back({ "direct.tzx", f, false, 0 });
    }
    {
      // Direct recording at 44.1 kHz (79 cycles a bit).
      Bytes f = tzxHeader();
      directRecording(f, 79, 20, 8, pseudoData(30, 4));
      files.push_back({ "direct44k.tzx", f, false, 79 });
    }
    return files;
  }

  Bytes tapFile()
  {
    Bytes f;
    append(f, tapBlock(0x00, spectrumHeader("tapfile", 12)));
    append(f, tapBlock(0xFF, pseudoData(12, 5)));
    append(f, tapBlock(0x7F, pseudoData(3, 6)));
    return f;
  }

}  // namespace

TEST(TZXOracle, HandBuiltTZXFilesPlayLikeTheOracle)
{
  ASSERT_TRUE(haveOracle()) << "tape2pulses and tapeconv are needed "
                               "(Debian package fuse-emulator-utils)";
  TempDir dir;
  for (const FileCase& c : handBuiltFiles()) {
    SCOPED_TRACE(c.name);
    std::string name = dir / c.name;
    writeFile(name, c.content);
    Report rep;
    compareWithOracle(dir, name, c.isTAP, c.directCycles, rep);
    EXPECT_GT(rep.runsCompared, 0U);
    std::cout << c.name << ": " << rep.runsCompared << " runs equal";
    for (const std::string& d : rep.differences)
      std::cout << "; " << d;
    std::cout << std::endl;
  }
}

TEST(TZXOracle, TAPFileAndItsTZXConversionPlayLikeTheOracle)
{
  ASSERT_TRUE(haveOracle()) << "tape2pulses and tapeconv are needed "
                               "(Debian package fuse-emulator-utils)";
  TempDir dir;
  std::string tap = dir / "file.tap";
  std::string tzx = dir / "file.tzx";
  writeFile(tap, tapFile());
  ASSERT_EQ(runCommand("/usr/bin/tapeconv '" + tap + "' '" + tzx + "'"), 0);
  for (const std::string& name : { tap, tzx }) {
    SCOPED_TRACE(name);
    Report rep;
    compareWithOracle(dir, name, name == tap, 0, rep);
    EXPECT_GT(rep.runsCompared, 0U);
    std::cout << name.substr(name.rfind('/') + 1) << ": " << rep.runsCompared
              << " runs equal";
    for (const std::string& d : rep.differences)
      std::cout << "; " << d;
    std::cout << std::endl;
  }
}
