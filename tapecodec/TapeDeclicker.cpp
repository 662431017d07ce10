// Clicks taken out before the input filter, for the second reader; see
// doc/tape-signal.md ("The second reader", Clicks).

#include "tapecodec/TapeDeclicker.hpp"

#include <algorithm>
#include <cmath>

namespace Tamrovex {

  // The decoder's filter: its block (Tape_SoundFile's), and the blocks it
  // needs before its output is that of a filter run from the file's start.
  static const size_t filterBlockSamples = 2048U;
  static const size_t filterWarmUpSamples = 2U * filterBlockSamples;

  namespace {

    // What the declicker needs of each block of width samples: the 90th
    // percentile of |value| (the tone's peaks, and of Gaussian noise 1.64
    // times its RMS), and the largest |value| (most blocks hold no click,
    // and that says so at once).
    struct BlockLevel {
      float level;
      float largest;
    };

    // The 90th percentile of a block of m samples is the value at index
    // m * 9 / 10 in ascending order: the smallest of its largest
    // keep = m - m * 9 / 10 values (7 of 66 at 44100 Hz). They are kept in
    // descending order in top while the block is scanned; a value not above
    // the smallest of them (-1 until there are keep) is passed at once.
    std::vector<BlockLevel> blockLevels(const std::vector<float>& s,
                                        size_t width)
    {
      std::vector<BlockLevel> levels;
      levels.reserve(s.size() / width + 1U);
      std::vector<float> top(width);
      for (size_t i = 0; i < s.size(); i += width) {
        const size_t m = std::min(s.size(), i + width) - i;
        const size_t keep = m - m * 9U / 10U;
        size_t count = 0;
        float smallest = -1.0f;
        float largest = 0.0f;
        for (size_t k = i; k < i + m; k++) {
          const float v = std::fabs(s[k]);
          largest = std::max(largest, v);
          if (!(v > smallest))
            continue;
          // In after the values equal to it; the smallest drops out.
          size_t at = (count < keep ? count++ : keep - 1U);
          for (; at > 0U && top[at - 1U] < v; at--)
            top[at] = top[at - 1U];
          top[at] = v;
          if (count == keep)
            smallest = top[keep - 1U];
        }
        levels.push_back({ top[keep - 1U], largest });
      }
      return levels;
    }

    // Above which |value| a sample of each block starts a click: clickLevel
    // times the largest level of the block and the two on either side (so
    // that the start of a tone after silence is no click), and the edge
    // level of the click. A block without level has none.
    struct BlockThreshold {
      double click;
      float edge;
      bool isLevelled;
    };

    std::vector<BlockThreshold>
    blockThresholds(const std::vector<BlockLevel>& levels)
    {
      std::vector<BlockThreshold> t(levels.size());
      for (size_t b = 0; b < levels.size(); b++) {
        float level = 0.0f;
        for (size_t k = (b >= 2U ? b - 2U : 0U);
             k <= b + 2U && k < levels.size(); k++)
          level = std::max(level, levels[k].level);
        t[b].isLevelled = (level > 0.0f);
        t[b].click = TapeDeclicker::clickLevel * level;
        t[b].edge = float(TapeDeclicker::edgeLevel) * level;
      }
      return t;
    }

  }  // namespace

  size_t TapeDeclicker::repair(std::vector<float>& samples, double sampleRate)
  {
    const size_t width =
        std::max<size_t>(8U, size_t(levelBlockSeconds * sampleRate));
    const size_t longest =
        std::max<size_t>(1U, size_t(maxClickSeconds * sampleRate));
    const std::vector<BlockLevel> levels = blockLevels(samples, width);
    const std::vector<BlockThreshold> thresholds = blockThresholds(levels);
    size_t repaired = 0;
    const size_t n = samples.size();
    size_t i = 0;
    while (i < n) {
      const size_t b = i / width;
      const BlockThreshold& t = thresholds[b];
      const size_t blockEnd = std::min(n, (b + 1U) * width);
      // A block's largest value is that of its samples as they were: from
      // its start on nothing has been repaired yet.
      if (!t.isLevelled
          || (i == b * width && double(levels[b].largest) <= t.click)) {
        i = blockEnd;
        continue;
      }
      while (i < blockEnd && std::fabs(samples[i]) <= t.click)
        i++;
      if (i == blockEnd)
        continue;
      // The click: from its first sample to its last above the level.
      const float edge = t.edge;
      size_t first = i;
      while (first > 0U && std::fabs(samples[first - 1U]) > edge)
        first--;
      size_t last = i;
      while (last + 1U < n && std::fabs(samples[last + 1U]) > edge)
        last++;
      i = last + 1U;
      if (last - first + 1U > longest || first == 0U || last + 1U >= n)
        continue;  // too long for a click, or cut off by the stretch
      const float a = samples[first - 1U];
      const float z = samples[last + 1U];
      const double span = double(last - first + 2U);
      for (size_t k = first; k <= last; k++)
        samples[k] = float(a + (z - a) * double(k - first + 1U) / span);
      repaired++;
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
    // Started at a block boundary of the decoder's filter two blocks
    // earlier, the filter gives the decoder's values from `first` on.
    uint64_t start =
        (first >= filterWarmUpSamples ? first - filterWarmUpSamples : 0U);
    start -= start % filterBlockSamples;
    raw_.seekSample(start);
    if (raw_.getPosition() != start) {
      values.clear();
      return 0U;
    }
    // The file's samples from the run-up on, declicked and filtered in
    // values itself (of what it held, only the part it grows by is cleared
    // first); the run-up is dropped at the end.
    values.resize(size_t(first - start) + n);
    values.resize(raw_.read(values.data(), nullptr, values.size()));
    size_t repaired =
        TapeDeclicker::repair(values, double(raw_.getClock().sampleRate));
    filter_.clear();
    const size_t runUp = std::min(size_t(first - start), values.size());
    filter_.processSamples(values.data(), nullptr, runUp);
    filter_.processSamples(values.data() + runUp, values.data() + runUp,
                           values.size() - runUp);
    values.erase(values.begin(), values.begin() + long(runUp));
    return repaired;
  }

}  // namespace Tamrovex
