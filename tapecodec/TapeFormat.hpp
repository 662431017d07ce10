#ifndef TAMROVEX_TAPECODEC_TAPEFORMAT_HPP
#define TAMROVEX_TAPECODEC_TAPEFORMAT_HPP

#include <cstddef>
#include <cstdint>

namespace Tamrovex {

  // The numbers of the Enterprise tape format, once (doc/tape-signal.md):
  // what the decoder accepts, the encoder writes, and the second reader,
  // merging and the bit combination read.
  namespace TapeFormat {

    // ---- bytes, blocks and chunks ("Bytes and CRC", "Blocks", "Chunks")

    // Bits of a byte, least significant first, one period each.
    constexpr size_t bitsPerByte = 8U;
    // The most bytes a block holds (a length byte of 0 means this many),
    // the most blocks a data chunk holds, and so the most bytes it holds.
    constexpr size_t blockBytes = 256U;
    constexpr int maxDataBlocks = 16;
    constexpr size_t chunkBytes = blockBytes * size_t(maxDataBlocks);
    // The two bytes after the sync of every chunk.
    constexpr int syncFirstByte = 0x00;
    constexpr int syncSecondByte = 0x6A;
    // The count byte after them: 0 ... maxDataBlocks for a data chunk,
    // headerCount for a header chunk of one block.
    constexpr int headerCount = 0xFF;
    // A header block: flags, name length N (at most maxNameLength), the
    // name; N + 2 bytes, so 2 ... maxHeaderBytes.
    constexpr size_t maxNameLength = 28U;
    constexpr size_t minHeaderBytes = 2U;
    constexpr size_t maxHeaderBytes = maxNameLength + 2U;
    // The bytes of a full data chunk after its sync, the longest chunk: 00
    // 6A, the count and 16 blocks of a length byte, 256 bytes and the CRC.
    constexpr size_t fullChunkBytes =
        3U + size_t(maxDataBlocks) * (1U + blockBytes + 2U);

    // ---- periods ("Levels, half periods, periods")

    // Nominal periods as ratios to the leader period, and the windows the
    // decoder accepts (both bounds in the window). A ratio above 1.0 is a
    // 0 bit, one of 1.0 and below a 1 bit; a period more than syncMinRatio
    // times the leader period ends the leader as the sync.
    constexpr double bit1Ratio = 0.8;
    constexpr double bit0Ratio = 1.2;
    constexpr double bit1MinRatio = 0.6;
    constexpr double bit1MaxRatio = 0.95;
    constexpr double bit0MinRatio = 1.05;
    constexpr double bit0MaxRatio = 1.6;
    constexpr double syncMinRatio = 1.45;

    // ---- the timing the encoder writes ("Timing written by the editor")

    // The native image's rate, and the periods in its samples.
    constexpr long imageSampleRate = 24000L;
    constexpr unsigned long leaderPeriodSamples = 10UL;  // 2400 Hz
    constexpr unsigned long bit1PeriodSamples = 8UL;     // 3000 Hz
    constexpr unsigned long bit0PeriodSamples = 12UL;    // 2000 Hz
    constexpr unsigned long syncPeriodSamples = 16UL;    // 1500 Hz
    constexpr double nominalLeaderPeriodSeconds =
        double(leaderPeriodSamples) / double(imageSampleRate);
    // Silence around each chunk (0.25 s) and after each file (1 s); the
    // leaders of a header chunk (2.5 s) and of a data chunk (2 s); the
    // tail tone after the last block of a chunk.
    constexpr unsigned long silenceSamples = 6000UL;
    constexpr unsigned long fileEndSilenceSamples = 24000UL;
    constexpr unsigned long headerLeaderPeriods = 6000UL;
    constexpr unsigned long dataLeaderPeriods = 4800UL;
    constexpr unsigned long tailPeriods = 150UL;
    // From the end of one data chunk to the sync of the next (tail, two
    // silences, leader and sync period), and the shortest time a full
    // chunk takes (all of its bits 1), in samples at imageSampleRate
    // ("Two data chunks too far apart").
    constexpr double writerGapSamples =
        double(tailPeriods * leaderPeriodSamples + 2UL * silenceSamples
               + dataLeaderPeriods * leaderPeriodSamples + syncPeriodSamples);
    constexpr double shortestFullChunkSamples =
        double(fullChunkBytes * bitsPerByte * bit1PeriodSamples);

  }  // namespace TapeFormat

  // How a period reads: the bit it is taken for (a ratio to the leader
  // period above 1.0 is a 0) and whether its ratio lies in that bit's
  // window.
  enum class TapePeriodClass : uint8_t {
    bit0 = 0,
    bit1 = 1,
    bit0OutOfWindow = 2,
    bit1OutOfWindow = 3
  };

  inline int tapePeriodBit(TapePeriodClass c)
  {
    return int(uint8_t(c) & 1U);
  }

  inline bool isTapePeriodInWindow(TapePeriodClass c)
  {
    return (uint8_t(c) & 2U) == 0U;
  }

  // The one reading of a period's ratio r to the leader period: its bit and
  // whether r lies in the bit's window. Real is the arithmetic of the
  // reader: the standard decoder reads in double, the second reader,
  // merging and the bit combination, which keep many ratios, in float (the
  // windows then in float too). A ratio that is no number lies in no
  // window.
  template <typename Real>
  inline TapePeriodClass classifyTapePeriod(Real r)
  {
    using namespace TapeFormat;
    if (r > Real(1.0)) {
      bool isIn = (r >= Real(bit0MinRatio) && r <= Real(bit0MaxRatio));
      return (isIn ? TapePeriodClass::bit0 : TapePeriodClass::bit0OutOfWindow);
    }
    bool isIn = (r >= Real(bit1MinRatio) && r <= Real(bit1MaxRatio));
    return (isIn ? TapePeriodClass::bit1 : TapePeriodClass::bit1OutOfWindow);
  }

  // How far r lies outside the window of bit (0 or 1): 0 inside.
  template <typename Real>
  inline Real distanceToTapeBitWindow(Real r, int bit)
  {
    using namespace TapeFormat;
    const Real lo = Real(bit ? bit1MinRatio : bit0MinRatio);
    const Real hi = Real(bit ? bit1MaxRatio : bit0MaxRatio);
    return (r < lo ? lo - r : (r > hi ? r - hi : Real(0)));
  }

  // One step of the tape CRC-16 (polynomial 0x1021, initial value 0, no
  // final inversion), bit by bit in the order the bits travel (bit 0 of each
  // byte first). Over "abc" the CRC is 0x971A.
  inline uint16_t updateTapeCRC(uint16_t crc, int bit)
  {
    unsigned int t = (unsigned int) crc ^ ((unsigned int) (bit & 1) << 15);
    if (t & 0x8000U)
      t = (t << 1) ^ 0x1021U;
    else
      t = t << 1;
    return uint16_t(t & 0xFFFFU);
  }

  // The CRC of the n bytes at data, from crc on.
  inline uint16_t updateTapeCRC(uint16_t crc, const uint8_t *data, size_t n)
  {
    for (size_t i = 0; i < n; i++) {
      for (size_t k = 0; k < TapeFormat::bitsPerByte; k++)
        crc = updateTapeCRC(crc, (data[i] >> k) & 1);
    }
    return crc;
  }

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPEFORMAT_HPP
