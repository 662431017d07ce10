#ifndef TAMROVEX_TAPE_TAPE_TAMROVEX_HPP
#define TAMROVEX_TAPE_TAPE_TAMROVEX_HPP

#include "tape/Tape.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace Tamrovex {

  // The system's own tape image (layout in doc/native-tape.md): a 4096-byte
  // header with a table of up to 1019 cue points, then packed unsigned
  // samples of 1, 2, 4 or 8 bits. A file without a valid header is read and
  // written as raw 1-bit samples at 24000 Hz, and never gets a header.
  //
  // One block of 4096 samples is kept in memory, unpacked to one byte a
  // sample; whole blocks move between memory and file.
  class Tape_Tamrovex : public Tape {
   public:
    // mode: 0 read/write or create, 1 read/write, 2 read-only, 3 create
    // (an existing file is truncated). sampleRate (10000 to 120000) is used
    // only for a new file, but is checked in every mode.
    Tape_Tamrovex(const char *fileName, int mode = 0, long sampleRate = 24000L,
                  int bitsPerSample = 1);
    ~Tape_Tamrovex() override;
    // The probe of this reader, on the first n bytes of a file: a valid
    // header (both magic words, 1, 2, 4 or 8 bits per sample, a sample rate
    // of 10000 to 120000 Hz, the last cue point slot free). A file without
    // one is read as raw 1-bit samples at 24000 Hz.
    static bool probeNativeHeader(const unsigned char *head, size_t n);
    // False when the file is read as raw samples, without a header.
    bool getHasHeader() const;

   protected:
    void runOneSample_() override;

   public:
    void setIsMotorOn(bool isOn) override;
    void stop() override;
    void seek(double t) override;
    void seekToCuePoint(bool isForward, double t) override;
    void addCuePoint() override;
    void deleteNearestCuePoint() override;
    void deleteAllCuePoints() override;

    static const size_t blockSamples = 4096;
    static const size_t headerBytes = 4096;
    static const size_t cuePointSlots = 1020;  // the last one always free
    static const size_t maxCuePoints = cuePointSlots - 1;

   private:
    bool findCuePoint_(size_t& index, size_t pos) const;
    void packSamples_();
    void unpackSamples_();
    bool readBuffer_();
    bool writeBuffer_();
    void flushBuffer_();
    void seek_(size_t pos);
    bool writeHeader_();
    // The steps of opening: opens the file as mode asks, and returns true
    // when a new file is to be created instead (mode 3; mode 0 when the file
    // cannot be opened at all).
    bool openExistingFile_(const char *fileName, int mode);
    // Creates the file with a header for sampleRate_ and the interface's
    // bits per sample; a header that cannot be written removes it again.
    void createFile_(const char *fileName, long sampleRate_);
    // Takes the header (if valid) and the length of an existing file, and
    // loads block 0.
    void readExistingFile_();
    // Loads the block of newPos after flushing the current one; throws when
    // the flush failed, after the move and the load.
    void moveTo_(uint64_t newPos);
    // Cue point entries are limited so that no position equals the empty
    // marker 0xFFFFFFFF.
    static uint32_t cueLimit_(uint64_t pos);

    struct FileCloser {
      void operator()(std::FILE *f) const
      {
        std::fclose(f);
      }
    };

    // Closed after the destructor's last flush.
    std::unique_ptr<std::FILE, FileCloser> tapeFile;
    std::unique_ptr<uint8_t[]> sampleBuffer;   // blockSamples entries
    std::unique_ptr<uint32_t[]> headerBuffer;  // 1024 words
    uint64_t cuePointCount;
    bool isBufferDirty;
    bool hasHeader;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPE_TAPE_TAMROVEX_HPP
