#ifndef TAMROVEX_TAPECODEC_TAPEBLOCKCOMBINER_HPP
#define TAMROVEX_TAPECODEC_TAPEBLOCKCOMBINER_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tamrovex {

  // What the place of a block in its chunk says about its length byte, the
  // one part of a block that its CRC does not cover.
  enum class TapeBlockRole : uint8_t {
    fullBlock,    // a data block that must hold 256 bytes (length byte 00)
    lastBlock,    // the last block of a data chunk: 1 ... 256 bytes
    headerBlock,  // a header block: N + 2 bytes, N (its second byte) <= 28
  };

  // Combines two or more readings of one block, none of them correct, into
  // a correct one (doc/tape-signal.md, "Merging recordings"). A reading is
  // the block's bit periods from its length byte through its CRC, each as
  // its ratio to the period that its chunk was judged against (0 or less:
  // not read). Bits are weighed by how clearly their period lies in one of
  // the two bit windows.
  //
  // Readings out of step with the others (agreeing on fewer than 80 % of
  // the bits both cover) are moved by up to maxShiftPeriods periods to
  // where they agree with the reading that most others agree with, or left
  // out. At most maxCandidates different bit
  // sequences are tried for a block: the weighted vote, the plain majority
  // (three readings or more), each reading as it was read (the clearest
  // first: its CRC may hold with a period just out of its window), the most
  // confident reading of each bit, then the weighted vote with its least
  // certain bits turned. A candidate is accepted only when its CRC matches
  // and its length byte fits the block's role; a wrong block is thus
  // accepted with a chance of at most candidates x 2^-16 (9.2e-5).
  class TapeBlockCombiner {
   public:
    static constexpr int maxCandidates = 6;
    // How far a reading out of step is moved to meet the others, in
    // periods either way.
    static constexpr int maxShiftPeriods = 8;

    // One reading: its periods' ratios, of which the block's own are count
    // from first on; those around them let a reading out of step be moved.
    struct Reading {
      const std::vector<float> *ratios;
      size_t first;
      size_t count;
    };

    // Counts over every combine() call: the blocks tried, the candidates
    // tried (each different bit sequence once) and the blocks accepted.
    struct Stats {
      unsigned long blocksTried = 0UL;
      unsigned long candidatesTried = 0UL;
      unsigned long blocksAccepted = 0UL;
    };

    TapeBlockCombiner();
    // The data bytes of the accepted block into data; false, leaving data
    // empty, when no candidate holds or fewer than two readings are given.
    // A bit that no reading covers ends the candidates there.
    // At most candidateLimit (<= maxCandidates) candidates are tried: less
    // where other tries for the block already took some of its chances.
    bool combine(const std::vector<Reading>& readings, TapeBlockRole role,
                 std::vector<uint8_t>& data,
                 int candidateLimit = maxCandidates);
    const Stats& getStats() const;

    // The signed weight of a bit read from a period of ratio r: above 0 for
    // a 1 (r <= 1.0), below 0 for a 0, larger the further the period lies
    // from the other bit's window; 0 for a period not read.
    static float bitWeight(float r);
    // The bit of a period of ratio r when it lies in its window at least
    // sureDistance from the other one (r <= 0.9 for a 1, r >= 1.1 for a
    // 0), else -1: noise seldom moves a period that far and keeps it in a
    // window.
    static int sureBit(float r);
    static constexpr float sureDistance = 0.15f;

   private:
    // Whether bits (0/1 per period, from the length byte on) make a block
    // that holds; its data then goes to data.
    static bool holds_(const std::vector<uint8_t>& bits, TapeBlockRole role,
                       std::vector<uint8_t>& data);

    Stats stats;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPEBLOCKCOMBINER_HPP
