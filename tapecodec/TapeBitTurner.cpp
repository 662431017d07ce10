// Turned bits of the second reader (doc/tape-signal.md, "The second
// reader", Turned bits).

#include "tapecodec/TapeBitTurner.hpp"

#include "tapecodec/TapeFormat.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>

namespace Tamrovex {

  // Starts at the set bit because zero bits before it leave a zero CRC at zero; only the bits from
  // there to the end of the message shape the result.
  uint16_t TapeBitTurner::crcOfBit(size_t byteCount, size_t bit)
  {
    const size_t bits = byteCount * TapeFormat::bitsPerByte;
    uint16_t crc = 0;
    for (size_t i = bit; i < bits; i++)
      crc = updateTapeCRC(crc, i == bit ? 1 : 0);
    return crc;
  }

  float TapeBitTurner::residualDoubt(const std::vector<float>& doubts)
  {
    if (doubts.size() <= size_t(turnedBits))
      return 0.0F;
    std::vector<float> d(doubts);
    // Works on a copy, as the order of doubts is the bit order. Descending, index 4 holds the
    // fifth largest: 2, 1, 0.9, 0.5, 0.3, 0.1 gives 0.3.
    std::nth_element(d.begin(), d.begin() + turnedBits, d.end(),
                     std::greater<float>());
    return d[size_t(turnedBits)];
  }

  int TapeBitTurner::turn(std::vector<unsigned char>& data, uint16_t& storedCrc,
                          const std::vector<float>& doubts, int maxCandidates,
                          bool& isMatched)
  {
    isMatched = false;
    const size_t dataBits = data.size() * TapeFormat::bitsPerByte;
    // Doubts past the 16 CRC bits are ignored; with fewer doubts, the bits they don't reach are
    // never turned.
    const size_t bits = std::min(doubts.size(), dataBits + 16U);
    if (bits < size_t(turnedBits) || maxCandidates <= 0)
      return 0;
    std::vector<size_t> order(bits);
    std::iota(order.begin(), order.end(), size_t(0));
    std::partial_sort(order.begin(), order.begin() + turnedBits, order.end(),
                      [&doubts](size_t a, size_t b) {
                        // The index breaks ties, so equal doubts always give the same ranking.
                        return (doubts[a] > doubts[b]
                                || (doubts[a] == doubts[b] && a < b));
                      });
    // What each ranked bit changes in computed ^ stored: a data bit its
    // CRC, a CRC bit itself.
    std::array<uint16_t, turnedBits> effect{};
    for (int r = 0; r < turnedBits; r++) {
      size_t b = order[size_t(r)];
      effect[size_t(r)] =
          (b < dataBits ? crcOfBit(data.size(), b)
                        : uint16_t(1U << (unsigned(b - dataBits) & 15U)));
    }
    // By linearity a candidate matches exactly when the effects of its turned bits XOR to this
    // value, so no candidate needs the CRC computed again.
    const uint16_t syndrome =
        uint16_t(updateTapeCRC(0, data.data(), data.size()) ^ storedCrc);
    const int last = std::min(candidatesPerReading, maxCandidates);
    for (int m = 1; m <= last; m++) {
      uint16_t change = 0;
      for (int r = 0; r < turnedBits; r++) {
        // For example, m = 5 turns ranks 0 and 2.
        if (m & (1 << r))
          change = uint16_t(change ^ effect[size_t(r)]);
      }
      if (change != syndrome)
        continue;
      for (int r = 0; r < turnedBits; r++) {
        if (!(m & (1 << r)))
          continue;
        size_t b = order[size_t(r)];
        // Bit 10 is mask 0x04 of byte 1, the low-bit-first numbering crcOfBit uses.
        if (b < dataBits)
          data[b / 8U] = (unsigned char) (data[b / 8U] ^ (1U << (b % 8U)));
        else
          storedCrc = uint16_t(storedCrc ^ (1U << (b - dataBits)));
      }
      isMatched = true;
      // Counting starts at 1, so m is also the number tried.
      return m;
    }
    return last;
  }

}  // namespace Tamrovex
