#include "tape/Tape_EPTE.hpp"

#include "common/Exception.hpp"

#include <climits>
#include <cstring>

namespace {

  const char epteSignature[33] = "ENTERPRISE 128K TAPE FILE       ";
  const uint64_t dataOffset = 512U;
  const uint64_t signatureOffset = 128U;
  const uint64_t tableEntries = 128U;
  // The leader tone before each block. The fuzz targets' own build
  // (TAMROVEX_FUZZING) plays it a hundredth as long, so that an input
  // reaches its blocks within the samples it may play (fuzz/tape).
#ifdef TAMROVEX_FUZZING
  const uint64_t leaderSamples = 1200U;
#else
  const uint64_t leaderSamples = 120000U;
#endif
  // Half periods of the played signal, in samples at 24000 Hz: the leader
  // tone before each block, the sync after it (both halves), and a data bit
  // of 1 and of 0.
  const uint8_t leaderHalfSamples = 5U;
  const uint8_t syncHalfSamples = 8U;
  const uint8_t bit1HalfSamples = 4U;
  const uint8_t bit0HalfSamples = 6U;
  // A data byte lasts at most 8 periods of 12 samples, but the length
  // estimate counts 80 samples a byte.
  const uint64_t samplesPerByteEstimate = 80U;

}  // namespace

namespace Tamrovex {

  Tape_EPTE::Tape_EPTE(const char *fileName, int bitsPerSample)
    : Tape(bitsPerSample),
      tapeFile(nullptr),
      fileSize(0U),
      bytesRemaining(0U),
      isEndOfTape(false),
      currentByte(0),
      bitsRemaining(0),
      halfPeriod(leaderHalfSamples),
      halfPeriodRemaining(0U),
      leaderRemaining(0U),
      blockBytesRemaining(0U),
      blockIndex(0U)
  {
    if (fileName == nullptr || fileName[0] == '\0')
      throw Exception("invalid tape file name");
    tapeFile = std::fopen(fileName, "rb");
    if (!tapeFile)
      throw Exception("error opening tape file");
    bool isValid = false;
    if (std::fseek(tapeFile, 0L, SEEK_END) >= 0) {
      long n = std::ftell(tapeFile);
      if (n >= long(dataOffset)) {
        fileSize = uint64_t(n);
        unsigned char buf[signatureOffset + 32U];
        if (std::fseek(tapeFile, 0L, SEEK_SET) >= 0
            && std::fread(buf, 1, sizeof(buf), tapeFile) == sizeof(buf)
            && probeEPTE(buf, sizeof(buf))) {
          isValid = true;
        }
      }
    }
    if (!isValid) {
      std::fclose(tapeFile);
      tapeFile = nullptr;
      throw Exception("invalid tape file header");
    }
    Tape_EPTE::seek(0.0);  // this class's own: no derived one exists yet
  }

  bool Tape_EPTE::probeEPTE(const unsigned char *head, size_t n)
  {
    return (n >= signatureOffset + 32U
            && std::memcmp(head + signatureOffset, epteSignature, 32) == 0);
  }

  Tape_EPTE::~Tape_EPTE()
  {
    if (tapeFile)
      std::fclose(tapeFile);
  }

  uint8_t Tape_EPTE::readByte_()
  {
    // A failed read yields the low 8 bits of EOF.
    return uint8_t(std::fgetc(tapeFile) & 0xFF);
  }

  uint32_t Tape_EPTE::readTableEntry_(uint64_t index)
  {
    // After a failed seek the huge offset leaves an empty block if it is a start, and a block up
    // to the end of the file if it is an end.
    if (std::fseek(tapeFile, long(index * 4U), SEEK_SET) < 0)
      return 0xFFFFFFFFU;
    uint32_t n = 0U;
    for (int i = 0; i < 4; i++)
      n |= uint32_t(readByte_()) << (i * 8);
    return n;
  }

  void Tape_EPTE::seek(double t)
  {
    if (t > 0.0)
      return;
    outputSignal = 0;
    tapePosition = 0U;
    tapeLength = 0U;
    bytesRemaining = 0U;
    isEndOfTape = false;
    currentByte = 0;
    bitsRemaining = 0;
    halfPeriod = leaderHalfSamples;
    halfPeriodRemaining = 0U;
    leaderRemaining = 0U;
    blockBytesRemaining = 0U;
    blockIndex = 0U;
    if (fileSize > dataOffset) {
      bytesRemaining = fileSize - dataOffset;
      tapeLength = bytesRemaining * samplesPerByteEstimate;
      (void) std::fseek(tapeFile, long(dataOffset), SEEK_SET);
    }
  }

  void Tape_EPTE::seekToCuePoint(bool isForward, double t)
  {
    (void) t;
    if (!isForward)
      seek(0.0);
  }

  void Tape_EPTE::runOneSample_()
  {
    if (isEndOfTape) {
      outputSignal = 0;
      return;
    }
    const int32_t highLevel = int32_t(1) << (sampleSize - 1);
    if (halfPeriodRemaining == 0U) {
      if (outputSignal != 0) {
        // The low half of the sync period is as long as its high half; the
        // data bits that follow start from a 0's length.
        outputSignal = 0;
        halfPeriodRemaining = halfPeriod;
        if (halfPeriod == syncHalfSamples)
          halfPeriod = bit0HalfSamples;
      }
      else {
        outputSignal = highLevel;
        if (halfPeriod != syncHalfSamples && leaderRemaining == 0U) {
          if (bitsRemaining == 0 && blockBytesRemaining == 0U) {
            halfPeriod = leaderHalfSamples;
            leaderRemaining = leaderSamples;
          }
          else {
            if (bitsRemaining == 0) {
              currentByte = readByte_();
              blockBytesRemaining--;
              // Saturating: a block table that promises more bytes than the
              // file holds must not make the rest of the tape endless.
              if (bytesRemaining > 0U)
                bytesRemaining--;
              bitsRemaining = 8;
            }
            halfPeriod =
                ((currentByte & 1) != 0 ? bit1HalfSamples : bit0HalfSamples);
            currentByte = uint8_t(currentByte >> 1);
            bitsRemaining--;
          }
        }
        halfPeriodRemaining = halfPeriod;
      }
    }
    if (leaderRemaining != 0U) {
      if (--leaderRemaining == 0U) {
        if (bytesRemaining == 0U) {
          isEndOfTape = true;
          outputSignal = 0;
          halfPeriodRemaining = 0U;
          tapePosition = tapeLength;
          return;
        }
        halfPeriod = syncHalfSamples;
        const uint64_t dataSize = fileSize - dataOffset;
        if (blockIndex < tableEntries) {
          uint64_t s = readTableEntry_(blockIndex);
          uint64_t t = 0U;
          if ((blockIndex + 1U) < tableEntries)
            t = readTableEntry_(blockIndex + 1U);
          blockIndex++;
          (void) std::fseek(tapeFile, long(dataOffset + s), SEEK_SET);
          blockBytesRemaining = (t > s ? (t - s) : bytesRemaining);
          // Bytes past the end of the file would only play as 0xFF; a block
          // is never longer than what the file holds from its start.
          uint64_t available = (s < dataSize ? dataSize - s : 0U);
          if (blockBytesRemaining > available)
            blockBytesRemaining = available;
        }
        else {
          blockBytesRemaining = bytesRemaining;
        }
      }
    }
    if (halfPeriodRemaining != 0U)
      halfPeriodRemaining--;
    tapeLength = tapePosition + bytesRemaining * samplesPerByteEstimate
                 + leaderRemaining + 2U;
    tapePosition++;
  }

}  // namespace Tamrovex
