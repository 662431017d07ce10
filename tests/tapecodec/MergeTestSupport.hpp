#ifndef TAMROVEX_TESTS_TAPECODEC_MERGETESTSUPPORT_HPP
#define TAMROVEX_TESTS_TAPECODEC_MERGETESTSUPPORT_HPP

// Recordings for the merge tests: a tape written by the editor, rendered
// to 24000 Hz sound, its decoder trace to find places in it, and damage
// made in chosen stretches of a copy.

#include "RecordingSupport.hpp"
#include "tapecodec/TapeMerge.hpp"
#include "tapecodec/TapeTrace.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MergeTest {

  using TestFiles::TempDir;

  using Tamrovex::TapeMerge;
  using Tamrovex::TapeMergedFile;


  static const int amplitude = 16000;
  static const unsigned rate = 24000;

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

  inline void renderTape(const std::string& tap, TempDir& dir, Rendering& r)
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
  inline void noiseBurst(std::vector<int16_t>& s, size_t start, size_t n,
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
  inline void moveEdge(std::vector<int16_t>& s, size_t near)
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

  inline std::string writeCopy(TempDir& dir, const std::string& name,
                               const std::vector<int16_t>& s)
  {
    std::string p = dir / name;
    EXPECT_TRUE(RecordingTest::writeWav(p, s, rate));
    return p;
  }

  // Merges the recordings, each read with the second reader unless
  // secondReader is false.
  inline std::vector<TapeMergedFile>
  mergeAll(const std::vector<std::string>& wavs, TapeMerge& merge,
           bool secondReader = true)
  {
    Tamrovex::TapeRecordingOptions options;
    options.secondReader = secondReader;
    for (const std::string& w : wavs)
      EXPECT_TRUE(merge.addRecording(w, options, nullptr));
    return merge.merge();
  }

  // Whether the file list reads a recording with every file good.
  inline bool readsClean(const std::string& wav)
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
  inline std::string compareMerged(const std::vector<TapeMergedFile>& merged,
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

}  // namespace MergeTest

#endif
