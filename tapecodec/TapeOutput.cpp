// Enterprise tape signal encoder; the format and the timing written here are
// described in doc/tape-signal.md.

#include "tapecodec/TapeOutput.hpp"

#include "common/Helpers.hpp"
#include "tape/Tape_Tamrovex.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeFormat.hpp"

#include <string>

namespace Tamrovex {

  // The timing written and the sizes of blocks and chunks (TapeFormat.hpp).
  using namespace TapeFormat;
  static const size_t blocksPerChunk = size_t(maxDataBlocks);

  TapeOutput::TapeOutput(const char *fileName)
    : tape(new Tape_Tamrovex(fileName, int(TapeOpenMode::create),
                             imageSampleRate, 1)),
      crc(0)
  {
    tape->record();
    tape->setIsMotorOn(true);
  }

  // Defined here, where Tape_Tamrovex is complete, since the header only declares it and
  // unique_ptr needs the full type to delete it.
  TapeOutput::~TapeOutput()
  {
  }

  void TapeOutput::writePeriod(unsigned long n)
  {
    // Each period ends low, so the next one starts with a rising edge and silence joins without an
    // extra edge.
    unsigned long nHigh = n / 2UL;
    for (unsigned long i = 0UL; i < n; i++) {
      tape->setInputSignal(i < nHigh ? 1 : 0);
      tape->runOneSample();
    }
  }

  void TapeOutput::resetCRC()
  {
    crc = 0;
  }

  void TapeOutput::writeByte(unsigned char value)
  {
    for (int i = 0; i < 8; i++) {
      int bit = (value >> i) & 1;
      crc = updateTapeCRC(crc, bit);
      writePeriod(bit ? bit1PeriodSamples : bit0PeriodSamples);
    }
  }

  void TapeOutput::writeCRC()
  {
    // The two bytes change crc as they are written; both come from the
    // value noted first.
    uint16_t c = crc;
    writeByte((unsigned char) (c & 0xFF));
    writeByte((unsigned char) (c >> 8));
  }

  void TapeOutput::writeSilence_(unsigned long nSamples)
  {
    for (unsigned long i = 0UL; i < nSamples; i++) {
      tape->setInputSignal(0);
      tape->runOneSample();
    }
  }

  void TapeOutput::writeLeader_(unsigned long nPeriods)
  {
    for (unsigned long i = 0UL; i < nPeriods; i++)
      writePeriod(leaderPeriodSamples);
  }

  void TapeOutput::writeSync_()
  {
    writePeriod(syncPeriodSamples);
    writeByte((unsigned char) syncFirstByte);
    writeByte((unsigned char) syncSecondByte);
  }

  void TapeOutput::writeFile(const TapeFile& file)
  {
    // An unnamed file gets the placeholder name, in upper case.
    std::string name = file.getFileName();
    stringToUpperCase(name);
    if (name.length() > maxNameLength)
      name.resize(maxNameLength);
    const std::vector<unsigned char>& data = file.fileData;
    size_t nBytes = data.size();

    tape->addCuePoint();
    writeSilence_(silenceSamples);
    writeLeader_(headerLeaderPeriods);
    writeSync_();
    writeByte((unsigned char) headerCount);
    writeByte((unsigned char) (name.length() + 2));
    resetCRC();
    writeByte(file.headerFlags);
    writeByte((unsigned char) name.length());
    for (size_t i = 0; i < name.length(); i++)
      writeByte((unsigned char) name[i]);
    writeCRC();
    writeLeader_(tailPeriods);
    writeSilence_(silenceSamples);

    // floor(S / 4096) + 1 chunks: the last one is shorter than 4096 bytes,
    // possibly empty, which marks the end of the file.
    for (size_t chunkStart = 0; chunkStart <= nBytes;
         chunkStart += chunkBytes) {
      size_t chunkLen = nBytes - chunkStart;
      if (chunkLen > chunkBytes)
        chunkLen = chunkBytes;
      size_t nBlocks = (chunkLen + blockBytes - 1) / blockBytes;
      if (nBlocks > blocksPerChunk)
        nBlocks = blocksPerChunk;
      writeSilence_(silenceSamples);
      writeLeader_(dataLeaderPeriods);
      writeSync_();
      writeByte((unsigned char) nBlocks);
      for (size_t j = 0; j < nBlocks; j++) {
        size_t start = chunkStart + j * blockBytes;
        size_t blockLen = nBytes - start;
        if (blockLen > blockBytes)
          blockLen = blockBytes;
        writeByte((unsigned char) (blockLen & 0xFF));
        resetCRC();
        for (size_t k = 0; k < blockLen; k++)
          writeByte(data[start + k]);
        writeCRC();
      }
      writeLeader_(tailPeriods);
      writeSilence_(silenceSamples);
    }
    writeSilence_(fileEndSilenceSamples);
  }

}  // namespace Tamrovex
