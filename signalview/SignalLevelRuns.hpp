#ifndef TAMROVEX_SIGNALVIEW_SIGNALLEVELRUNS_HPP
#define TAMROVEX_SIGNALVIEW_SIGNALLEVELRUNS_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tamrovex {

  // The one-bit levels of a signal as the decoder saw them, kept as the
  // lengths of their runs (a run: samples of one level; the next run has
  // the other). A run takes 1 byte (255 samples or more: 17 bytes), plus
  // 24 bytes for every 256 runs, which bound a look-up to a binary search
  // and a walk of at most 256 runs. Sample s counts from 0, as the
  // decoder's samples do (TapeSignal.hpp).
  class SignalLevelRuns {
   public:
    SignalLevelRuns();
    void clear();
    // Appends n samples of level (0 or 1; any other value counts as 1).
    void append(uint8_t level, uint64_t n);
    // The levels of a batch of samples, one a byte, in order.
    void appendLevels(const uint8_t *levels, size_t n);
    // Sheds spare capacity once nothing more is appended.
    void finish();

    uint64_t getSampleCount() const;
    // Runs, the one still open included.
    size_t getRunCount() const;
    // The level of sample s; 0 at and past getSampleCount().
    uint8_t levelAt(uint64_t s) const;
    // The levels of samples first ... first + n - 1 into out (0 past the
    // end).
    void readLevels(uint64_t first, size_t n, uint8_t *out) const;
    // Which levels samples [a, b) hold: bit 0 set when a 0 is among them,
    // bit 1 when a 1 is; 0 for an empty range or one past the end.
    unsigned levelsIn(uint64_t a, uint64_t b) const;
    // Bytes held (capacities).
    size_t getMemoryBytes() const;

   private:
    static constexpr size_t anchorInterval = 256U;
    // A run's length code: 1 ... 254 samples; longRunCode: see longRuns.
    static constexpr uint8_t longRunCode = 255U;
    struct LongRun {
      size_t index;
      uint64_t length;
    };
    // Where run anchorInterval * k starts, and how many long runs lie
    // before it.
    struct Anchor {
      uint64_t startSample;
      size_t longRunsBefore;
    };
    // A place in the runs: run index, its first sample, the long runs
    // before it.
    struct Cursor {
      size_t run;
      uint64_t start;
      size_t longRunsBefore;
    };

    // Stores the open run.
    void closeRun_();
    uint64_t runLength_(const Cursor& c) const;
    void step_(Cursor& c) const;
    // The run holding sample s (s < getSampleCount()).
    Cursor locate_(uint64_t s) const;
    uint8_t runLevel_(size_t run) const;

    std::vector<uint8_t> codes;
    std::vector<LongRun> longRuns;
    std::vector<Anchor> anchors;
    uint8_t firstLevel;
    uint64_t storedSamples;  // in the stored runs
    // The open run: its level and length (0: none yet).
    uint8_t openLevel;
    uint64_t openLength;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_SIGNALVIEW_SIGNALLEVELRUNS_HPP
