#ifndef TAMROVEX_TAPE_TAPE_TZX_HPP
#define TAMROVEX_TAPE_TAPE_TZX_HPP

#include "tape/Tape.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Tamrovex {

  // Plays a ZX Spectrum TZX file (version 1.x) or a plain TAP file as a
  // square wave, reading the file block by block while it plays. TZX pulse
  // lengths count cycles of a 3.5 MHz clock; they are converted, rounded to
  // the nearest sample, to 109375 Hz (TZX: one sample is exactly 32 cycles)
  // or 53030 Hz (TAP). Read-only; rewinding is the only seek. A truncated
  // block, an unsupported block ID or a bad field ends the tape; the level
  // is then held for at most two seconds and the output is 0 after that.
  //
  // Opening: "invalid tape sample size", "invalid tape file name", "error
  // opening tape file", and "invalid tape file header" for a file that is
  // neither a TZX file of major version 1 (at least 11 bytes) nor a TAP file;
  // for a TZX file of another major version the message goes on with it, a
  // DetailedException: "invalid tape file header: TZX version 2.00 (only
  // 1.xx is read)".
  class Tape_TZX : public Tape {
   public:
    Tape_TZX(const char *fileName, int bitsPerSample = 1);
    ~Tape_TZX() override;
    // The probes of this reader, on the first n bytes of a file. A TZX file
    // is recognised by its signature "ZXTape!" 0x1A alone, whatever its
    // version and length (the constructor takes version 1 only); a TAP file
    // by a first block that is a standard header with a correct check byte.
    static bool probeTZX(const unsigned char *head, size_t n);
    static bool probeTAP(const unsigned char *head, size_t n);
    // Where the player stopped before the end of the file, as
    // "TZX block 0x19 at offset 1234: the tape ends here" (for a TAP file
    // "TAP block at offset 1234: ..."): the block it does not take, that is
    // one of an unknown ID, one cut off by the end of the file, one with a
    // field it refuses, or a loop end whose loop plays nothing. The offset is
    // that of the block's ID byte (of a TAP block's length). Empty while no
    // such block has been met: also when the tape ends with the file, and
    // after a rewind.
    std::string getEndNote() const override;
    // Reads the rest of the blocks as the player meets them, loops
    // included, skipping over their data, pulses and pauses instead of
    // playing them; then getEndNote() tells where the tape ends, at the
    // cost of reading the block headers only. The tape is at its end
    // afterwards: rewinding plays it again.
    void skipToEnd();

   protected:
    void runOneSample_() override;

   public:
    // t <= 0 rewinds; a positive t does nothing.
    void seek(double t) override;
    // Backward rewinds, forward does nothing.
    void seekToCuePoint(bool isForward, double t) override;

   private:
    enum {
      statePilot = 0,
      stateSync1 = 1,
      stateSync2 = 2,
      stateData = 3,
      statePause = 4,  // also a pure tone (block 0x12)
      statePulseSequence = 5,
      stateDirectRecording = 6
    };

    // Also records an end met while playing as an early one (see
    // getEndNote); the end of the file between blocks clears that again.
    void tapeReset();
    uint8_t readByte();
    uint32_t readUInt16();
    uint32_t readUInt24();
    uint32_t readUInt32();
    uint32_t convertPulseLength(uint32_t length, uint32_t clock = 0U) const;
    void setPauseMode(uint32_t ms);
    void readNextTZXBlock();
    void dataBlockNextBit();
    void directRecordingNextBit();
    // The next bit of the current data, most significant first: 0 or 1, or
    // -1 when the block's data is over (its pause or the next block has then
    // been started) or the tape has ended.
    int nextDataBit_();
    // What reading a block leaves: a signal to play (or the end of the
    // tape), or nothing, so that the next block is read.
    enum class BlockResult { play, readNext };
    // The TZX block of blockID, whose ID byte has just been read: one reader
    // per block ID. Each reads the block's fields; a field cut off by the
    // end of the file, or one the player refuses, ends the tape.
    BlockResult readTZXBlock_();
    BlockResult readStandardSpeedDataBlock_();
    BlockResult readTurboSpeedDataBlock_();
    BlockResult readPureToneBlock_();
    BlockResult readPulseSequenceBlock_();
    BlockResult readPureDataBlock_();
    BlockResult readDirectRecordingBlock_();
    BlockResult readPauseBlock_();
    BlockResult readGroupStartBlock_();
    BlockResult readLoopStartBlock_();
    BlockResult readLoopEndBlock_();
    BlockResult readStop48KBlock_();
    BlockResult readSetSignalLevelBlock_();
    BlockResult readTextDescriptionBlock_();
    BlockResult readMessageBlock_();
    BlockResult readArchiveInfoBlock_();
    BlockResult readHardwareTypeBlock_();
    BlockResult readCustomInfoBlock_();
    BlockResult readGlueBlock_();
    // Skips nBytes of a block that carries no signal, once its length field
    // has been read; a failed read or skip ends the tape.
    BlockResult skipBlockBytes_(uint32_t nBytes);
    // A TAP block: its length has not been read yet.
    void readTAPBlock_();
    void setStandardTiming_();
    void startPilotTone_();
    void nextSequencePulse_();
    bool skipBytes_(uint32_t nBytes);
    // Notes the offset of the next block and reads its first byte into c;
    // false when the file ends there, which ends the tape (with no note).
    bool startBlock_(int& c);
    // Skips the bytes of the current block that its signal would read, as
    // skipToEnd() does; a block cut off by the end of the file ends the
    // tape.
    void skipBlockData_();

    std::FILE *tapeFile;
    uint8_t blockID;
    uint8_t blockState;
    bool isEndOfTape;
    uint8_t dataShiftRegister;
    uint32_t pulseSamplesRemaining;
    uint32_t pulseLength;
    uint32_t pulsesRemaining;
    uint16_t pilotPulseLength;
    uint16_t sync1PulseLength;
    uint16_t sync2PulseLength;
    uint16_t zeroPulseLength;
    uint16_t onePulseLength;
    uint8_t zeroBitPulses;
    uint8_t oneBitPulses;
    uint16_t pilotPulseCount;
    uint8_t lastByteBits;
    uint8_t pulseSequenceRemaining;
    uint32_t pauseLength;  // in milliseconds
    uint32_t cpuFrequency;
    uint32_t dataBytesRemaining;
    uint32_t directRecordingRate;  // Hz
    uint32_t directRecordingPhase;
    uint32_t loopStartOffset;
    uint64_t loopStartPosition;
    uint16_t loopCount;
    bool isTAPFile;
    // Offset of the block being played (of its ID byte; of a TAP block's
    // length) and the size of the file.
    uint64_t blockOffset;
    uint64_t fileSize;
    // The block at which the tape ended early (see getEndNote).
    bool hasEndedEarly;
    uint8_t endBlockID;
    uint64_t endBlockOffset;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPE_TAPE_TZX_HPP
