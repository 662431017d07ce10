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
  // there by a straight line between its ends, and the signal is filtered
  // afterwards as the decoder filters it.
  class TapeDeclicker {
   public:
    // Finds the clicks in samples (the file's own, unfiltered) and replaces
    // them in place; returns how many it replaced. A click is a run of at
    // most maxClickSeconds that rises above clickLevel times the local level
    // (the largest 90th percentile of |value| over the blocks of
    // levelBlockSeconds around it), from its peak out to the last samples on
    // either side above edgeLevel times that level; it is replaced by a
    // straight line between the samples around it.
    static size_t repair(std::vector<float>& samples, double sampleRate);

    // Peaks above this many times the local level are clicks: the tone's
    // own peaks stay near the level, Gaussian noise reaches it about once
    // in 25000 samples (4.1 times its RMS), also where it drowns the tone.
    static constexpr double clickLevel = 2.5;
    static constexpr double edgeLevel = 1.5;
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
