// Clicks taken out before the input filter, for the second reader; see
// doc/tape-signal.md ("The second reader", Clicks).

#include "tapecodec/TapeDeclicker.hpp"
#include "tapecodec/TapeGapFiller.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace Tamrovex {

  // The decoder's filter: its block (Tape_SoundFile's), and the blocks it
  // needs before its output is that of a filter run from the file's start.
  static const size_t filterBlockSamples = 2048U;
  static const size_t filterWarmUpSamples = 2U * filterBlockSamples;

  namespace {

    // The 90th percentile of |value| over each block of width samples: the
    // tone's peaks, and of Gaussian noise 1.64 times its RMS.
    std::vector<float> blockLevels(const std::vector<float>& s, size_t width)
    {
      std::vector<float> levels;
      std::vector<float> block;
      for (size_t i = 0; i < s.size(); i += width) {
        block.clear();
        for (size_t k = i; k < std::min(s.size(), i + width); k++)
          block.push_back(std::fabs(s[k]));
        auto middle = block.begin() + long(block.size() * 9U / 10U);
        std::nth_element(block.begin(), middle, block.end());
        levels.push_back(*middle);
      }
      return levels;
    }

    // The local level at sample i of blocks of width samples: the median
    // of the levels of its block and the two on either side (fewer at the
    // ends). A click as wide as a sixth of a block raises its own block's
    // 90th percentile to its own height, and one that straddles a boundary
    // two blocks': the median of five passes over both. Where a tone starts
    // after silence or ends in it, the level may be the silence's: the run
    // found there is a half period of the tone, which is then filled with
    // the tone's continuation from its other side.
    float localLevel(const std::vector<float>& levels, size_t i, size_t width)
    {
      const size_t b = i / width;
      std::array<float, 5> near{};
      size_t count = 0;
      for (size_t k = (b >= 2U ? b - 2U : 0U); k <= b + 2U && k < levels.size();
           k++)
        near[count++] = levels[k];
      std::sort(near.begin(), near.begin() + long(count));
      return near[count / 2U];
    }

    // Whether the run [first, last] above the edge level is a click: its
    // peak above clickLevel times the level, or above wideClickLevel times
    // it when the run is at least `shortest` samples long. A wide click
    // against the tone's sign loses the tone's height from its peak; the
    // tone and noise stay above the edge level for a sample or two.
    bool isClick(const std::vector<float>& s, size_t first, size_t last,
                 float level, size_t shortest)
    {
      float peak = 0.0f;
      for (size_t k = first; k <= last; k++)
        peak = std::max(peak, std::fabs(s[k]));
      return peak > float(TapeDeclicker::clickLevel) * level
             || last - first + 1U >= shortest;
    }

  }  // namespace

  size_t TapeDeclicker::repair(std::vector<float>& samples, double sampleRate)
  {
    const size_t width =
        std::max<size_t>(8U, size_t(levelBlockSeconds * sampleRate));
    const size_t longest =
        std::max<size_t>(1U, size_t(maxClickSeconds * sampleRate));
    const size_t shortest =
        std::max<size_t>(2U, size_t(wideClickSeconds * sampleRate));
    const std::vector<float> levels = blockLevels(samples, width);
    size_t repaired = 0;
    const size_t n = samples.size();
    for (size_t i = 0; i < n; i++) {
      const float level = localLevel(levels, i, width);
      if (!(level > 0.0f) || std::fabs(samples[i]) <= wideClickLevel * level)
        continue;
      // The click: from its first sample to its last above the level.
      const float edge = float(edgeLevel) * level;
      size_t first = i;
      while (first > 0U && std::fabs(samples[first - 1U]) > edge)
        first--;
      size_t last = i;
      while (last + 1U < n && std::fabs(samples[last + 1U]) > edge)
        last++;
      if (last - first + 1U > longest || first == 0U || last + 1U >= n
          || !isClick(samples, first, last, level, shortest)) {
        i = last;
        continue;  // no click, too long for one, or cut off by the stretch
      }
      // The click's tails below the edge level still move the zero
      // crossings beside it: the run filled reaches half its width further
      // on either side (a raised-cosine click whose peak falls against the
      // tone rises above the edge level over about half its width).
      const size_t tail = std::max<size_t>(1U, (last - first + 1U) / 2U);
      first = (first > tail ? first - tail : 1U);
      last = std::min(last + tail, n - 2U);
      TapeGapFiller::fill(samples, first, last, sampleRate);
      repaired++;
      i = last;
    }
    return repaired;
  }

  TapeDeclickedSignal::TapeDeclickedSignal(TapeSignalSource& raw, float minFreq,
                                           float maxFreq)
    : raw_(raw),
      filter_(filterBlockSamples)
  {
    filter_.setFilterParameters(float(raw.getClock().sampleRate), minFreq,
                                maxFreq);
  }

  size_t TapeDeclickedSignal::read(uint64_t first, size_t n,
                                   std::vector<float>& values)
  {
    values.clear();
    // Started at a block boundary of the decoder's filter two blocks
    // earlier, the filter gives the decoder's values from `first` on.
    uint64_t start =
        (first >= filterWarmUpSamples ? first - filterWarmUpSamples : 0U);
    start -= start % filterBlockSamples;
    raw_.seekSample(start);
    if (raw_.getPosition() != start)
      return 0U;
    samples_.resize(size_t(first - start) + n);
    samples_.resize(raw_.read(samples_.data(), nullptr, samples_.size()));
    size_t repaired =
        TapeDeclicker::repair(samples_, double(raw_.getClock().sampleRate));
    filter_.clear();
    for (size_t k = 0; k < samples_.size(); k++) {
      float y = filter_.processSample(samples_[k]);
      if (k >= size_t(first - start))
        values.push_back(y);
    }
    return repaired;
  }

}  // namespace Tamrovex
