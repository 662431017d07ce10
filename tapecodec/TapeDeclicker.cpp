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

    // The local level at block b: the median of the levels of b and the
    // two blocks on either side (fewer at the ends). A click as wide as a
    // sixth of a block raises its own block's 90th percentile to its own
    // height, and one that straddles a boundary two blocks': the median of
    // five passes over both. Where a tone starts after silence or ends in
    // it, the level may be the silence's: a run found there is filled like
    // a click, from the tone on one side and the silence on the other.
    float localLevel(const std::vector<BlockLevel>& levels, size_t b)
    {
      std::array<float, 5> near{};
      size_t count = 0;
      for (size_t k = (b >= 2U ? b - 2U : 0U); k <= b + 2U && k < levels.size();
           k++)
        near[count++] = levels[k].level;
      std::sort(near.begin(), near.begin() + long(count));
      return near[count / 2U];
    }

    // Above which |value| a sample of each block may start a click
    // (wideClickLevel times the local level), above which a click's peak
    // must lie when its run is short (clickLevel times it), and the edge
    // level of the click. A block without level has none.
    struct BlockThreshold {
      double start;
      double click;
      float edge;
      bool isLevelled;
    };

    std::vector<BlockThreshold>
    blockThresholds(const std::vector<BlockLevel>& levels)
    {
      std::vector<BlockThreshold> t(levels.size());
      for (size_t b = 0; b < levels.size(); b++) {
        const float level = localLevel(levels, b);
        t[b].isLevelled = (level > 0.0f);
        t[b].start = TapeDeclicker::wideClickLevel * level;
        t[b].click = TapeDeclicker::clickLevel * level;
        t[b].edge = float(TapeDeclicker::edgeLevel) * level;
      }
      return t;
    }

    // Whether the run [first, last] above the edge level is a click: its
    // peak above t.click, or the run at least `shortest` samples long (its
    // peak above t.start, which found it). A wide click against the tone's
    // sign loses the tone's height from its peak; the tone and noise stay
    // above the edge level for a sample or two.
    bool isClick(const std::vector<float>& s, size_t first, size_t last,
                 const BlockThreshold& t, size_t shortest)
    {
      if (last - first + 1U >= shortest)
        return true;
      float peak = 0.0f;
      for (size_t k = first; k <= last; k++)
        peak = std::max(peak, std::fabs(s[k]));
      return double(peak) > t.click;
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
          || (i == b * width && double(levels[b].largest) <= t.start)) {
        i = blockEnd;
        continue;
      }
      while (i < blockEnd && std::fabs(samples[i]) <= t.start)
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
      if (last - first + 1U > longest || first == 0U || last + 1U >= n
          || !isClick(samples, first, last, t, shortest))
        continue;  // no click, too long for one, or cut off by the stretch
      // The click's tails below the edge level still move the zero
      // crossings beside it: the run filled reaches half its width further
      // on either side (a raised-cosine click whose peak falls against the
      // tone rises above the edge level over about half its width).
      const size_t tail = std::max<size_t>(1U, (last - first + 1U) / 2U);
      first = (first > tail ? first - tail : 1U);
      last = std::min(last + tail, n - 2U);
      TapeGapFiller::fill(samples, first, last, sampleRate);
      i = last + 1U;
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
