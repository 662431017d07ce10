#ifndef TAMROVEX_TAPEEDIT_TAPEINPUT_HPP
#define TAMROVEX_TAPEEDIT_TAPEINPUT_HPP

#include "tape/Tape.hpp"

#include <cstdint>

class Fl_Progress;

namespace Tamrovex {

  // Decodes the Enterprise cassette signal of a tape image (format described
  // in doc/tape-signal.md): half periods, periods, bits, bytes, checksummed
  // blocks and chunks. Every chunk is decoded against the leader tone measured
  // just before it, so recordings of any speed within the timing windows are
  // read.
  //
  // The three-way results of readBlock and readChunk mean: 0 read correctly,
  // 1 read but damaged (timing, count, length or CRC), -1 the signal ended
  // first. Nothing is thrown here; exceptions of the tape pass through.
  //
  // The only toolkit use: the optional progress bar is set once per shown
  // percent, followed by Fl::wait(0.0).
  class TapeInput {
   public:
    // Takes ownership of tape (which may be null: every read then reports
    // the end of the signal). progress is not owned and may be null.
    TapeInput(Tape *tape, Fl_Progress *progress = nullptr);
    virtual ~TapeInput();
    // Level (>= 0) of the next sample, or -1 once the signal has ended
    // (4096 samples past the tape's length, or no tape).
    virtual int getSample();
    // Samples up to and including the first one of a different level; -1 at
    // the end of the signal. A level unchanged for 2^30 - 2 samples gives
    // 2^30 - 1.
    int64_t getHalfPeriod();
    // Sum of two half periods (both are always read); -1 if either is -1.
    int64_t getPeriod();
    // Measures the leader tone and finds the sync and the bytes 0x00 0x6A of
    // the next chunk; false at the end of the signal.
    bool search();
    // 0 ... 255; 256 when a period was outside its window; -1 at the end.
    int readByte();
    void resetCRC();
    uint16_t getCRC() const;
    // One block into buf (at least 256 bytes); len gets the bytes stored,
    // also for a damaged or cut-off block.
    int readBlock(unsigned char *buf, unsigned long& len);
    // One chunk into buf (at least 4096 bytes). For a header chunk buf[1] is
    // at most 28 and the name at buf + 2 is always terminated.
    int readChunk(unsigned char *buf, unsigned long& len, bool& isHeader);
    // Seconds of signal read so far (samples read at the tape's sample
    // rate); 0 without a tape.
    double getSignalTime() const;
    // Seconds into the signal of the sync that ended the leader of the chunk
    // last read by readChunk, or -1 when that call found no chunk.
    double getChunkStartTime() const;

   private:
    // The tape's length in samples plus 4096, the end of the signal.
    uint64_t signalEnd_() const;
    void updateCRC_(int bit);

    Tape        *tape;
    uint64_t    samplesRead;
    int64_t     percentShown;
    Fl_Progress *progressDisplay;
    int32_t     prevLevel;
    uint16_t    crc;
    double      averagePeriod;
    uint64_t    totalSamples;
    // Sample count at the last sync found by search(), and at the sync of
    // the chunk being read (-1: none).
    uint64_t    syncSample;
    int64_t     chunkStartSample;

    TapeInput(const TapeInput&) = delete;
    TapeInput& operator=(const TapeInput&) = delete;
  };

  // One step of the tape CRC-16 (polynomial 0x1021, bits in travel order,
  // least significant bit of each byte first). Shared by the encoder.
  uint16_t updateTapeCRC(uint16_t crc, int bit);

}       // namespace Tamrovex

#endif  // TAMROVEX_TAPEEDIT_TAPEINPUT_HPP
