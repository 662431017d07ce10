#ifndef TAMROVEX_TAPE_TAPE_EPTE_HPP
#define TAMROVEX_TAPE_TAPE_EPTE_HPP

#include "tape/Tape.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Tamrovex {

  // Plays an EPTE/TAPir tape file, which stores the data bytes of Enterprise
  // tape blocks rather than their sound: a block table (32-bit little-endian
  // offsets counted from byte 512) at offset 0, the signature
  // "ENTERPRISE 128K TAPE FILE" padded with spaces to 32 bytes at offset 128,
  // and the data bytes from offset 512.
  //
  // The signal is synthesised at 24000 Hz: each block is a 5-second lead-in
  // tone (10-sample periods), one 16-sample sync period, then one period per
  // data bit, lowest bit first (8 samples for a 1, 12 for a 0); the tape
  // ends with one more lead-in tone. Read-only; rewinding is the only seek.
  class Tape_EPTE : public Tape {
   public:
    // "invalid tape file header" for a file shorter than 512 bytes or
    // without the signature; "invalid tape sample size", "invalid tape file
    // name" and "error opening tape file" as for every reader.
    Tape_EPTE(const char *fileName, int bitsPerSample = 1);
    ~Tape_EPTE() override;
    // The probe of this reader, on the first n bytes of a file: the
    // signature at offset 128, whatever the length of the file (the
    // constructor refuses one of less than 512 bytes).
    static bool probeEPTE(const unsigned char *head, size_t n);

   protected:
    void runOneSample_() override;

   public:
    // t <= 0 rewinds; a positive t does nothing.
    void seek(double t) override;
    // Backward rewinds, forward does nothing.
    void seekToCuePoint(bool isForward, double t) override;

   private:
    uint8_t readByte_();
    uint32_t readTableEntry_(uint64_t index);

    std::FILE *tapeFile;
    uint64_t fileSize;
    uint64_t bytesRemaining;  // data bytes not yet played, whole file
    bool isEndOfTape;
    uint8_t currentByte;
    uint8_t bitsRemaining;
    uint8_t halfPeriod;  // samples: 4, 5, 6 or 8
    uint64_t halfPeriodRemaining;
    uint64_t leaderRemaining;  // samples of lead-in tone left
    uint64_t blockBytesRemaining;
    uint64_t blockIndex;  // next block table entry to read
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPE_TAPE_EPTE_HPP
