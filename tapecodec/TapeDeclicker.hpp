#ifndef TAMROVEX_TAPECODEC_TAPEDECLICKER_HPP
#define TAMROVEX_TAPECODEC_TAPEDECLICKER_HPP

#include "tape/TapeFilter.hpp"
#include "tapecodec/TapeSignal.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tamrovex {

  // Takes clicks out of a sound file's samples before the input filter, for
  // the second reader (doc/tape-signal.md, "The second reader", Clicks).
  // The filter would spread an impulse of a tenth of a millisecond over a
  // whole period and more; found in the unfiltered samples, it is replaced
  // there by the tone's own continuation (TapeGapFiller), and the signal is
  // filtered afterwards as the decoder filters it.
  class TapeDeclicker {
   public:
    // Finds the clicks in samples (the file's own, unfiltered) and replaces
    // them in place; returns how many it replaced. A click is a run of at
    // most maxClickSeconds above edgeLevel times the local level (the
    // median of the 90th percentiles of |value| over the blocks of
    // levelBlockSeconds around it) whose peak rises above clickLevel times
    // that level, or above wideClickLevel times it when the run lasts
    // wideClickSeconds or more; the run, widened by half its width on
    // either side, is filled with the signal's continuation from both
    // sides.
    static size_t repair(std::vector<float>& samples, double sampleRate);

    // Peaks above this many times the local level are clicks: the tone's
    // own peaks stay near the level, Gaussian noise reaches it about once
    // in 25000 samples (4.1 times its RMS), also where it drowns the tone.
    static constexpr double clickLevel = 2.5;
    static constexpr double edgeLevel = 1.5;
    // A run above the edge level at least wideClickSeconds long (0.1 ms)
    // is a click from a peak of wideClickLevel times the level: a click of
    // 0.25 ms of the other sign than the tone under it peaks at its own
    // height less the tone's.
    static constexpr double wideClickLevel = 2.0;
    static constexpr double wideClickSeconds = 0.0001;
    // The widest click replaced: 0.5 ms. A longer run above the level is
    // no click (a burst of noise, a louder stretch) and is left as it is.
    static constexpr double maxClickSeconds = 0.0005;
    static constexpr double levelBlockSeconds = 0.0015;
  };

  // The decoder's signal of a sound file played one sample a frame,
  // declicked: reads the file's samples unfiltered, takes out the clicks,
  // and filters them with the decoder's filter, so that sample n is the
  // decoder's sample n (the filter's delay included) wherever no click was
  // near.
  class TapeDeclickedSignal {
   public:
    // raw: the same file opened unfiltered (not owned). minFreq, maxFreq:
    // the band of the decoder's filter.
    TapeDeclickedSignal(TapeSignalSource& raw, float minFreq, float maxFreq);
    // The values of the decoder's samples [first, first + n), declicked,
    // into values (resized, and worked in: the file's samples from up to
    // 6143 before first are read into it; shorter where the file ends).
    // Returns the clicks replaced.
    size_t read(uint64_t first, size_t n, std::vector<float>& values);

   private:
    TapeSignalSource& raw_;
    TapeFilter filter_;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPEDECLICKER_HPP
