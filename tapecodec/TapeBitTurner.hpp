#ifndef TAMROVEX_TAPECODEC_TAPEBITTURNER_HPP
#define TAMROVEX_TAPECODEC_TAPEBITTURNER_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tamrovex {

  // The second reader's soft decisions on a block that failed its CRC
  // (doc/tape-signal.md, "The second reader", Turned bits): the readings of
  // the block with some of its least confident bits turned, each checked
  // against the CRC. Only the block's data bits and its two CRC bytes are
  // turned, never its length byte (which no CRC covers), and a turned bit
  // never moves a bit: the block keeps its place in the signal.
  class TapeBitTurner {
   public:
    // The bits turned at most: the turnedBits least confident of the
    // block, every non-empty subset of them one candidate.
    static constexpr int turnedBits = 4;
    static constexpr int candidatesPerReading = (1 << turnedBits) - 1;

    // data: the block's bytes as read; storedCrc: its CRC as read (the
    // first CRC byte low); doubts: one per bit of the data and then of the
    // 16 CRC bits, in the order they travel (bit 0 of each byte first),
    // higher for a less confident bit. The candidates are tried in a fixed
    // order: the bits ranked by doubt (most doubtful first, the earlier
    // bit on a tie), subset m (1 ... candidatesPerReading) turning rank r
    // when bit r of m is set. At most maxCandidates are tried; the number
    // tried is returned. When one matches the CRC, data and storedCrc are
    // changed to it and isMatched is set; otherwise they stay as read.
    static int turn(std::vector<unsigned char>& data, uint16_t& storedCrc,
                    const std::vector<float>& doubts, int maxCandidates,
                    bool& isMatched);

    // The doubt of a reading that lies outside the bits it would turn: the
    // largest doubt after the turnedBits largest (0 for fewer bits). The
    // lower, the likelier its errors all lie within the bits turned.
    static float residualDoubt(const std::vector<float>& doubts);

    // The CRC of a message of byteCount bytes whose only 1 bit is bit
    // (bit 0 of the first byte is bit 0): what turning that bit changes in
    // the CRC of any message of that length (the CRC is linear: its
    // initial value is 0 and it has no final inversion).
    static uint16_t crcOfBit(size_t byteCount, size_t bit);
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPEBITTURNER_HPP
