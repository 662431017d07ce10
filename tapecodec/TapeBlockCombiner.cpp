#include "tapecodec/TapeBlockCombiner.hpp"

#include "tapecodec/TapeFormat.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tamrovex {

  // A period further than this from both windows (a glitch, a dropout)
  // says nothing about its bit.
  static const float uselessDistance = 0.3f;
  // A bit that no reading covers.
  static const uint8_t unknownBit = 2;
  using TapeFormat::bitsPerByte;
  using TapeFormat::blockBytes;
  using TapeFormat::maxHeaderBytes;
  using TapeFormat::maxNameLength;
  using TapeFormat::minHeaderBytes;
  // Readings that agree on fewer of their bits are out of step.
  static const double minAgreement = 0.8;
  static const int maxShiftPeriods = TapeBlockCombiner::maxShiftPeriods;

  TapeBlockCombiner::TapeBlockCombiner()
  {
  }

  const TapeBlockCombiner::Stats& TapeBlockCombiner::getStats() const
  {
    return stats;
  }

  float TapeBlockCombiner::bitWeight(float r)
  {
    if (!(r > 0.0f))
      return 0.0f;
    float d1 = distanceToTapeBitWindow(r, 1);
    float d0 = distanceToTapeBitWindow(r, 0);
    float w = 1.0f - std::min(d0, d1) / uselessDistance;
    return (w > 0.0f ? (d0 - d1) * w : 0.0f);
  }

  int TapeBlockCombiner::sureBit(float r)
  {
    TapePeriodClass c = classifyTapePeriod(r);
    if (!isTapePeriodInWindow(c))
      return -1;
    // In its window, and that far from the other bit's.
    int bit = tapePeriodBit(c);
    return (distanceToTapeBitWindow(r, 1 - bit) >= sureDistance ? bit : -1);
  }

  // The byte of bits first ... first + 7, or -1 when one is unknown or
  // missing.
  static int byteAt(const std::vector<uint8_t>& bits, size_t first)
  {
    if (first + bitsPerByte > bits.size())
      return -1;
    int v = 0;
    for (size_t i = 0; i < bitsPerByte; i++) {
      if (bits[first + i] == unknownBit)
        return -1;
      v |= int(bits[first + i]) << i;
    }
    return v;
  }

  bool TapeBlockCombiner::holds_(const std::vector<uint8_t>& bits,
                                 TapeBlockRole role, std::vector<uint8_t>& data)
  {
    data.clear();
    int lengthByte = byteAt(bits, 0U);
    if (lengthByte < 0)
      return false;
    size_t n = (lengthByte == 0 ? blockBytes : size_t(lengthByte));
    for (size_t i = 0; i < n; i++) {
      int b = byteAt(bits, (i + 1U) * bitsPerByte);
      if (b < 0)
        return false;
      data.push_back(uint8_t(b));
    }
    uint16_t crc = updateTapeCRC(0, data.data(), data.size());
    int lo = byteAt(bits, (n + 1U) * bitsPerByte);
    int hi = byteAt(bits, (n + 2U) * bitsPerByte);
    bool ok = (lo >= 0 && hi >= 0 && unsigned(lo + 256 * hi) == crc);
    if (ok && role == TapeBlockRole::fullBlock)
      ok = (n == blockBytes);
    if (ok && role == TapeBlockRole::headerBlock)
      ok = (n >= minHeaderBytes && n <= maxHeaderBytes
            && data[1] <= maxNameLength && n == size_t(data[1]) + 2U);
    if (!ok)
      data.clear();
    return ok;
  }

  // Reading r from first + shift on, over its count periods (0 where it
  // holds none).
  static std::vector<float> view(const TapeBlockCombiner::Reading& r, int shift)
  {
    std::vector<float> v(r.count, 0.0f);
    for (size_t i = 0; i < r.count; i++) {
      int64_t k = int64_t(r.first) + int64_t(i) + shift;
      if (k >= 0 && size_t(k) < r.ratios->size())
        v[i] = (*r.ratios)[size_t(k)];
    }
    return v;
  }

  // The share of the bits that both cover on which two views agree (0 when
  // they cover none in common).
  static double agreement(const std::vector<float>& x,
                          const std::vector<float>& y)
  {
    size_t common = 0U;
    size_t same = 0U;
    for (size_t i = 0; i < x.size() && i < y.size(); i++) {
      if (!(x[i] > 0.0f) || !(y[i] > 0.0f))
        continue;
      common++;
      same += ((x[i] <= 1.0f) == (y[i] <= 1.0f) ? 1U : 0U);
    }
    return (common == 0U ? 0.0 : double(same) / double(common));
  }

  // The summed weight of a view: how clearly its periods lie in their
  // windows.
  static float clarity(const std::vector<float>& r)
  {
    float sum = 0.0f;
    for (float x : r)
      sum += std::fabs(TapeBlockCombiner::bitWeight(x));
    return sum;
  }

  // The references a block is combined around: the reading that the most
  // others agree with on at least minAgreement of their bits, and the
  // clearest reading when that is another one (copies out of step by the
  // same amount agree with each other, and outvote the one in step).
  static std::vector<size_t>
  references(const std::vector<std::vector<float>>& views)
  {
    size_t n = views.size();
    size_t best = 0U;
    size_t bestCount = 0U;
    size_t clearest = 0U;
    for (size_t a = 0; a < n; a++) {
      size_t count = 0U;
      for (size_t b = 0; b < n; b++)
        count += (a != b && agreement(views[a], views[b]) >= minAgreement);
      if (count > bestCount
          || (count == bestCount && clarity(views[a]) > clarity(views[best]))) {
        best = a;
        bestCount = count;
      }
      if (clarity(views[a]) > clarity(views[clearest]))
        clearest = a;
    }
    std::vector<size_t> refs{ best };
    if (clearest != best)
      refs.push_back(clearest);
    return refs;
  }

  // The readings in step with reference ref: a reading that does not agree
  // with it is moved by up to maxShiftPeriods periods either way to where
  // it does (a pair of half periods made or swallowed before it), and left
  // out when it agrees nowhere.
  static std::vector<std::vector<float>>
  alignReadings(const std::vector<TapeBlockCombiner::Reading>& readings,
                const std::vector<std::vector<float>>& views, size_t ref)
  {
    std::vector<std::vector<float>> kept{ views[ref] };
    for (size_t b = 0; b < readings.size(); b++) {
      if (b == ref)
        continue;
      double top = agreement(views[ref], views[b]);
      std::vector<float> chosen(views[b]);
      for (int d = 1; d <= maxShiftPeriods && top < minAgreement; d++) {
        for (int shift : { d, -d }) {
          std::vector<float> v(view(readings[b], shift));
          double a = agreement(views[ref], v);
          if (a > top) {
            top = a;
            chosen.swap(v);
          }
        }
      }
      if (top >= minAgreement)
        kept.push_back(chosen);
    }
    return kept;
  }

  // The summed weights per bit of readings, and the bits of their weighted
  // vote, plain majority and most confident period.
  struct Votes {
    std::vector<float> sum;
    std::vector<uint8_t> vote;
    std::vector<uint8_t> majority;
    std::vector<uint8_t> confident;
  };

  static Votes voteOf(const std::vector<std::vector<float>>& readings)
  {
    size_t n = 0U;
    for (const std::vector<float>& r : readings)
      n = std::max(n, r.size());
    Votes v;
    v.sum.assign(n, 0.0f);
    std::vector<float> strongest(n, 0.0f);
    std::vector<int> ones(n, 0);
    std::vector<int> zeros(n, 0);
    for (const std::vector<float>& r : readings) {
      for (size_t i = 0; i < r.size(); i++) {
        if (!(r[i] > 0.0f))
          continue;
        float w = TapeBlockCombiner::bitWeight(r[i]);
        v.sum[i] += w;
        if (std::fabs(w) > std::fabs(strongest[i]))
          strongest[i] = w;
        (r[i] <= 1.0f ? ones[i] : zeros[i])++;
      }
    }
    for (size_t i = 0; i < n; i++) {
      bool covered = (ones[i] + zeros[i] > 0);
      uint8_t b =
          uint8_t(v.sum[i] != 0.0f ? v.sum[i] > 0.0f : ones[i] > zeros[i]);
      v.vote.push_back(covered ? b : unknownBit);
      v.majority.push_back(
          covered ? uint8_t(ones[i] != zeros[i] ? ones[i] > zeros[i] : b)
                  : unknownBit);
      v.confident.push_back(
          covered ? uint8_t(strongest[i] != 0.0f ? strongest[i] > 0.0f : b)
                  : unknownBit);
    }
    return v;
  }

  // A reading's own bits (unknown where it ends) over n bits.
  static std::vector<uint8_t> bitsOf(const std::vector<float>& r, size_t n)
  {
    std::vector<uint8_t> bits(n, unknownBit);
    for (size_t i = 0; i < r.size() && i < n; i++) {
      if (r[i] > 0.0f)
        bits[i] = uint8_t(r[i] <= 1.0f ? 1 : 0);
    }
    return bits;
  }

  // Candidates from the weighted vote with its least certain bits turned
  // (by the summed weight, within the block as the vote reads its length):
  // the first, the second, both, the third, the first and third, the
  // second and third.
  static void addTurnedBits(const Votes& v,
                            std::vector<std::vector<uint8_t>>& candidates)
  {
    const std::vector<uint8_t>& vote = v.vote;
    size_t n = vote.size();
    int lengthByte = byteAt(vote, 0U);
    size_t span = std::min(n, (size_t(lengthByte <= 0 ? 256 : lengthByte) + 3U)
                                  * bitsPerByte);
    std::vector<size_t> order;
    for (size_t i = 0; i < span; i++) {
      if (vote[i] != unknownBit)
        order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return std::fabs(v.sum[a]) < std::fabs(v.sum[b]);
    });
    static const int flips[][2] = { { 0, -1 }, { 1, -1 }, { 0, 1 },
                                    { 2, -1 }, { 0, 2 },  { 1, 2 } };
    for (const int *f : flips) {
      std::vector<uint8_t> c(vote);
      bool possible = true;
      for (int k = 0; k < 2; k++) {
        if (f[k] < 0)
          continue;
        if (size_t(f[k]) >= order.size()) {
          possible = false;
          break;
        }
        c[order[size_t(f[k])]] ^= 1U;
      }
      if (possible)
        candidates.push_back(c);
    }
  }

  bool TapeBlockCombiner::combine(const std::vector<Reading>& allReadings,
                                  TapeBlockRole role,
                                  std::vector<uint8_t>& data,
                                  int candidateLimit)
  {
    data.clear();
    candidateLimit = std::min(candidateLimit, maxCandidates);
    if (allReadings.size() < 2U || candidateLimit <= 0)
      return false;
    std::vector<std::vector<float>> views;
    views.reserve(allReadings.size());
    for (const Reading& r : allReadings)
      views.push_back(view(r, 0));
    std::vector<size_t> refs(references(views));
    std::vector<std::vector<uint8_t>> candidates;
    Votes first;
    for (size_t k = 0; k < refs.size(); k++) {
      std::vector<std::vector<float>> aligned(
          alignReadings(allReadings, views, refs[k]));
      Votes v(voteOf(aligned));
      candidates.push_back(v.vote);
      if (aligned.size() >= 3U)
        candidates.push_back(v.majority);
      if (k == 0U)
        first = v;
    }
    // Each reading as it was read, the clearest first: its CRC may hold
    // with a period just out of its window.
    std::vector<size_t> byClarity;
    for (size_t k = 0; k < views.size(); k++)
      byClarity.push_back(k);
    std::stable_sort(byClarity.begin(), byClarity.end(),
                     [&](size_t a, size_t b) {
                       return clarity(views[a]) > clarity(views[b]);
                     });
    for (size_t k : byClarity)
      candidates.push_back(bitsOf(views[k], first.vote.size()));
    candidates.push_back(first.confident);
    addTurnedBits(first, candidates);
    stats.blocksTried++;
    std::vector<std::vector<uint8_t>> tried;
    for (const std::vector<uint8_t>& c : candidates) {
      if (int(tried.size()) >= candidateLimit)
        break;
      if (std::find(tried.begin(), tried.end(), c) != tried.end())
        continue;
      tried.push_back(c);
      stats.candidatesTried++;
      if (holds_(c, role, data)) {
        stats.blocksAccepted++;
        return true;
      }
    }
    return false;
  }

}  // namespace Tamrovex
