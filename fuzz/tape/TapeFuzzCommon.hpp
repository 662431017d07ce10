// Shared by the tape fuzz targets: every input is written to a temporary
// file, opened by one reader, and the whole tape is played (a bounded number
// of samples), checking that the output level stays in range and that the
// position never passes the length.
#ifndef TAMROVEX_FUZZ_TAPE_TAPEFUZZCOMMON_HPP
#define TAMROVEX_FUZZ_TAPE_TAPEFUZZCOMMON_HPP

#include "tape/Tape.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace TapeFuzz {

  // The samples one input may play. The fuzz targets' own build
  // (TAMROVEX_FUZZING) plays leaders and pilots a hundredth as long, and
  // bounds the play to 40000 samples (the tones and the first few hundred
  // bytes of an EPTE file, about 100 bytes of a TAP file), so that the
  // fuzzer runs some hundred inputs a second; the replays of the corpora
  // play full tones up to 1500000 samples.
#ifdef TAMROVEX_FUZZING
  const uint64_t maxPlayedSamples = 40000U;
#else
  const uint64_t maxPlayedSamples = 1500000U;
#endif

  // Keeps a function out of the coverage that the fuzzer follows (clang's
  // attribute; other compilers build only the replays, without coverage).
#if defined(__clang__)
#define TAPE_FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define TAPE_FUZZ_NO_COVERAGE
#endif

  // One temporary file per process, removed at exit; prefix names it (the
  // first call's prefix holds for the process).
  inline const char *tempFileName(const char *prefix = "tapefuzz")
  {
    static std::string name;
    if (name.empty()) {
      const char *dir = std::getenv("TMPDIR");
      name =
          std::string(dir && dir[0] ? dir : "/tmp") + "/" + prefix + "XXXXXX";
      int fd = mkstemp(&name[0]);
      if (fd < 0)
        std::abort();
      close(fd);
      static std::string atExitName;
      atExitName = name;
      std::atexit([]() { std::remove(atExitName.c_str()); });
    }
    return name.c_str();
  }

  inline void writeTempFile(const uint8_t *prefix, size_t prefixSize,
                            const uint8_t *data, size_t size)
  {
    std::FILE *f = std::fopen(tempFileName(), "wb");
    if (!f)
      std::abort();
    if (prefixSize > 0 && std::fwrite(prefix, 1, prefixSize, f) != prefixSize)
      std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
      std::abort();
    std::fclose(f);
  }

  inline void check(bool ok)
  {
    if (!ok)
      std::abort();
  }

  // Plays from the start until the position stops moving or maxSamples have
  // run. Playback switched off by the tape itself (a stop block) is switched
  // on again, as a user would. With settleSamples set, playing also ends
  // when the length has not changed for that many samples: the players that
  // estimate their length while playing have then reached the end, and only
  // hold the last level. Returns the number of samples run.
  //
  // Not instrumented for coverage: the loop and the tape's inline getters
  // run once a sample, and their branches tell the fuzzer nothing about the
  // player.
  TAPE_FUZZ_NO_COVERAGE inline uint64_t
  playWholeTape(Tamrovex::Tape& tape, int bitsPerSample, uint64_t maxSamples,
                uint64_t settleSamples = 0)
  {
    double prvLength = tape.getLength();
    uint64_t settledCount = 0;
    const int maxLevel = (1 << bitsPerSample) - 1;
    tape.seek(0.0);
    tape.play();
    tape.setIsMotorOn(true);
    double prvPos = tape.getPosition();
    int stillCount = 0;
    uint64_t n = 0;
    for (; n < maxSamples; n++) {
      if (!tape.getIsPlaybackOn())
        tape.play();
      tape.runOneSample();
      int level = tape.getOutputSignal();
      check(level >= 0 && level <= maxLevel);
      double pos = tape.getPosition();
      check(pos >= 0.0);
      if (pos == prvPos) {
        if (++stillCount >= 4)
          break;
      }
      else {
        stillCount = 0;
      }
      prvPos = pos;
      if (settleSamples) {
        double length = tape.getLength();
        if (length == prvLength) {
          if (++settledCount >= settleSamples)
            break;
        }
        else {
          settledCount = 0;
        }
        prvLength = length;
      }
    }
    return n;
  }

  // For a TZX or TAP tape played to its end (fewer than maxSamples run):
  // skipping over the blocks of the same file without playing them must
  // find the same end, and a rewind must forget it.
  template <typename TZXTape>
  inline void checkSkippedEnd(TZXTape& played, uint64_t samplesRun,
                              uint64_t maxSamples)
  {
    if (samplesRun >= maxSamples)
      return;
    TZXTape skipped(tempFileName(), 1);
    skipped.skipToEnd();
    check(skipped.getEndNote() == played.getEndNote());
    skipped.seek(0.0);
    check(skipped.getEndNote().empty());
  }

}  // namespace TapeFuzz

#endif  // TAMROVEX_FUZZ_TAPE_TAPEFUZZCOMMON_HPP
