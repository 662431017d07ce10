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
  // At most maxCandidates different bit sequences are tried for a block:
  // the weighted vote, the plain majority (three readings or more), the most
  // confident reading of each bit, then the weighted vote with its least
  // certain bits turned. A candidate is accepted only when its CRC matches
  // and its length byte fits the block's role; a wrong block is thus
  // accepted with a chance of at most candidates x 2^-16 (9.2e-5).
  class TapeBlockCombiner {
   public:
    static const int maxCandidates = 6;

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
    bool combine(const std::vector<const std::vector<float> *>& readings,
                 TapeBlockRole role, std::vector<uint8_t>& data,
                 int candidateLimit = maxCandidates);
    const Stats& getStats() const;

    // The signed weight of a bit read from a period of ratio r: above 0 for
    // a 1 (r <= 1.0), below 0 for a 0, larger the further the period lies
    // from the other bit's window; 0 for a period not read.
    static float bitWeight(float r);

   private:
    // Whether bits (0/1 per period, from the length byte on) make a block
    // that holds; its data then goes to data.
    static bool holds_(const std::vector<uint8_t>& bits, TapeBlockRole role,
                       std::vector<uint8_t>& data);

    Stats stats;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPEBLOCKCOMBINER_HPP
