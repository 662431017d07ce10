#include "tapecodec/TapeBlockCombiner.hpp"

#include "tapecodec/TapeInput.hpp"

#include <algorithm>
#include <cmath>

namespace Tamrovex {

  // The decoder's bit windows (ratios to the chunk's reference period).
  static const float bit1MinRatio = 0.6f;
  static const float bit1MaxRatio = 0.95f;
  static const float bit0MinRatio = 1.05f;
  static const float bit0MaxRatio = 1.6f;
  // A period further than this from both windows (a glitch, a dropout)
  // says nothing about its bit.
  static const float uselessDistance = 0.3f;
  // A bit that no reading covers.
  static const uint8_t unknownBit = 2;
  static const size_t bitsPerByte = 8U;

  TapeBlockCombiner::TapeBlockCombiner()
  {
  }

  const TapeBlockCombiner::Stats& TapeBlockCombiner::getStats() const
  {
    return stats;
  }

  static float distanceTo(float r, float lo, float hi)
  {
    return (r < lo ? lo - r : (r > hi ? r - hi : 0.0f));
  }

  float TapeBlockCombiner::bitWeight(float r)
  {
    if (!(r > 0.0f))
      return 0.0f;
    float d1 = distanceTo(r, bit1MinRatio, bit1MaxRatio);
    float d0 = distanceTo(r, bit0MinRatio, bit0MaxRatio);
    float w = 1.0f - std::min(d0, d1) / uselessDistance;
    return (w > 0.0f ? (d0 - d1) * w : 0.0f);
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
    size_t n = (lengthByte == 0 ? 256U : size_t(lengthByte));
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
      int b = byteAt(bits, (i + 1U) * bitsPerByte);
      if (b < 0)
        return false;
      for (size_t k = 0; k < bitsPerByte; k++)
        crc = updateTapeCRC(crc, (b >> k) & 1);
      data.push_back(uint8_t(b));
    }
    int lo = byteAt(bits, (n + 1U) * bitsPerByte);
    int hi = byteAt(bits, (n + 2U) * bitsPerByte);
    bool ok = (lo >= 0 && hi >= 0 && unsigned(lo + 256 * hi) == crc);
    if (ok && role == TapeBlockRole::fullBlock)
      ok = (n == 256U);
    if (ok && role == TapeBlockRole::headerBlock)
      ok = (n >= 2U && n <= 30U && data[1] <= 28U && n == size_t(data[1]) + 2U);
    if (!ok)
      data.clear();
    return ok;
  }

  bool TapeBlockCombiner::combine(
      const std::vector<const std::vector<float> *>& readings,
      TapeBlockRole role, std::vector<uint8_t>& data, int candidateLimit)
  {
    data.clear();
    candidateLimit = std::min(candidateLimit, maxCandidates);
    if (readings.size() < 2U || candidateLimit <= 0)
      return false;
    size_t n = 0U;
    for (const std::vector<float> *r : readings)
      n = std::max(n, r->size());
    // Per bit: the summed weights, the plain votes for a 1 and for a 0, and
    // the single most confident weight.
    std::vector<float> sum(n, 0.0f);
    std::vector<float> strongest(n, 0.0f);
    std::vector<int> ones(n, 0);
    std::vector<int> zeros(n, 0);
    for (const std::vector<float> *r : readings) {
      for (size_t i = 0; i < r->size(); i++) {
        float w = bitWeight((*r)[i]);
        if (!((*r)[i] > 0.0f))
          continue;
        sum[i] += w;
        if (std::fabs(w) > std::fabs(strongest[i]))
          strongest[i] = w;
        ((*r)[i] <= 1.0f ? ones[i] : zeros[i])++;
      }
    }
    std::vector<std::vector<uint8_t>> candidates(3, std::vector<uint8_t>(n));
    for (size_t i = 0; i < n; i++) {
      bool covered = (ones[i] + zeros[i] > 0);
      uint8_t vote = uint8_t(sum[i] != 0.0f ? sum[i] > 0.0f : ones[i] > zeros[i]);
      uint8_t majority =
          uint8_t(ones[i] != zeros[i] ? ones[i] > zeros[i] : vote);
      candidates[0][i] = (covered ? vote : unknownBit);
      candidates[1][i] = (covered ? majority : unknownBit);
      candidates[2][i] =
          (covered ? uint8_t(strongest[i] != 0.0f ? strongest[i] > 0.0f : vote)
                   : unknownBit);
    }
    if (readings.size() < 3U)
      candidates.erase(candidates.begin() + 1);
    // The least certain bits of the vote, within the block as the vote
    // reads its length.
    int lengthByte = byteAt(candidates[0], 0U);
    size_t span = std::min(
        n, (size_t(lengthByte <= 0 ? 256 : lengthByte) + 3U) * bitsPerByte);
    std::vector<size_t> order;
    for (size_t i = 0; i < span; i++) {
      if (candidates[0][i] != unknownBit)
        order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return std::fabs(sum[a]) < std::fabs(sum[b]);
    });
    static const int flips[][2] = { { 0, -1 }, { 1, -1 }, { 0, 1 },
                                    { 2, -1 }, { 0, 2 },  { 1, 2 } };
    for (const int *f : flips) {
      std::vector<uint8_t> c(candidates[0]);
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
