#ifndef TAMROVEX_TAPECODEC_TAPEOUTPUT_HPP
#define TAMROVEX_TAPECODEC_TAPEOUTPUT_HPP

#include <cstdint>
#include <memory>

namespace Tamrovex {

  class Tape_Tamrovex;
  class TapeFile;

  // Writes files as an Enterprise tape signal (doc/tape-signal.md) into a new
  // native tape image at 24000 Hz, 1 bit per sample, one cue point per file.
  // Nothing is thrown here; the tape's exceptions (the image cannot be
  // created, a write fails) pass through, and a partly written image stays.
  class TapeOutput {
   public:
    // Creates (or truncates) the image and starts recording.
    TapeOutput(const char *fileName);
    // Deletes the tape, which completes the image (a failing final write is
    // ignored by the tape).
    virtual ~TapeOutput();
    // One period: floor(n / 2) samples at level 1, then the rest at level 0.
    void writePeriod(unsigned long n);
    void resetCRC();
    // Eight bit periods (8 samples for a 1, 12 for a 0), bit 0 first.
    void writeByte(unsigned char value);
    // The current CRC, low byte first.
    void writeCRC();
    // Header chunk and floor(S / 4096) + 1 data chunks, with the leaders,
    // tails and silences between them.
    void writeFile(const TapeFile& file);

   private:
    void writeSilence_(unsigned long nSamples);
    void writeLeader_(unsigned long nPeriods);
    void writeSync_();

    std::unique_ptr<Tape_Tamrovex> tape;
    uint16_t crc;

    TapeOutput(const TapeOutput&) = delete;
    TapeOutput& operator=(const TapeOutput&) = delete;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPEOUTPUT_HPP
