#ifndef TAMROVEX_TAPE_TAPE_TZX_HPP
#define TAMROVEX_TAPE_TAPE_TZX_HPP

#include "tape/Tape.hpp"

#include <cstdint>
#include <cstdio>

namespace Tamrovex {

  // Plays a ZX Spectrum TZX file (version 1.x) or a plain TAP file as a
  // square wave, reading the file block by block while it plays. TZX pulse
  // lengths count cycles of a 3.5 MHz clock; they are converted, rounded to
  // the nearest sample, to 109375 Hz (TZX: one sample is exactly 32 cycles)
  // or 53030 Hz (TAP). Read-only; rewinding is the only seek. A truncated
  // block, an unsupported block ID or a bad field ends the tape; the level
  // is then held for at most two seconds and the output is 0 after that.
  class Tape_TZX : public Tape {
   public:
    Tape_TZX(const char *fileName, int bitsPerSample = 1);
    ~Tape_TZX() override;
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
      statePause = 4,             // also a pure tone (block 0x12)
      statePulseSequence = 5,
      stateDirectRecording = 6
    };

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
    void setStandardTiming_();
    void startPilotTone_();
    void nextSequencePulse_();
    bool skipBytes_(uint32_t nBytes);

    std::FILE *tapeFile;
    uint8_t   blockID;
    uint8_t   blockState;
    bool      isEndOfTape;
    uint8_t   dataShiftRegister;
    uint32_t  pulseSamplesRemaining;
    uint32_t  pulseLength;
    uint32_t  pulsesRemaining;
    uint16_t  pilotPulseLength;
    uint16_t  sync1PulseLength;
    uint16_t  sync2PulseLength;
    uint16_t  zeroPulseLength;
    uint16_t  onePulseLength;
    uint8_t   zeroBitPulses;
    uint8_t   oneBitPulses;
    uint16_t  pilotPulseCount;
    uint8_t   lastByteBits;
    uint8_t   pulseSequenceRemaining;
    uint32_t  pauseLength;          // in milliseconds
    uint32_t  cpuFrequency;
    uint32_t  dataBytesRemaining;
    uint32_t  directRecordingRate;  // Hz
    uint32_t  directRecordingPhase;
    uint32_t  loopStartOffset;
    uint64_t  loopStartPosition;
    uint16_t  loopCount;
    bool      isTAPFile;
  };

}       // namespace Tamrovex

#endif  // TAMROVEX_TAPE_TAPE_TZX_HPP
