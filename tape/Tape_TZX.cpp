/*
 * Turns TZX and TAP tape images into a signal, one sample per call of runOneSample_(). The
 * constructor identifies the format, picks the sample rate and rewinds. After that,
 * runOneSample_() counts down samples within a pulse and pulses within a stage; when a stage is
 * done it enters the next one, or readNextTZXBlock() reads on until a block gives something to
 * play. The file position, pulse counters and blockState together describe the place on the tape
 * and have to change together. Read errors and unsupported blocks lead to tapeReset(), which sets
 * isEndOfTape, so block readers test that flag after reading their fields.
 */
#include "tape/Tape_TZX.hpp"

#include "common/Exception.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

  // One sample lasts exactly 32 clock cycles, so a pilot pulse of 2168 cycles is 67.75 samples,
  // rounded to 68.
  const uint32_t tzxSampleRate = 109375U;  // 3500000 / 32
  // The standard pulses become 33 (pilot), 10 and 11 (sync), 13 (zero) and 26 (one) samples, so a
  // one is exactly twice a zero; at the TZX rate those two are 27 and 53.
  const uint32_t tapSampleRate = 53030U;
  const uint32_t spectrumClock = 3500000U;
  const long tzxDataOffset = 10L;
  // The pulses of a standard speed block (and of every TAP block), in
  // cycles of the 3.5 MHz clock.
  const uint32_t standardPilotCycles = 2168U;
  const uint32_t standardSync1Cycles = 667U;
  const uint32_t standardSync2Cycles = 735U;
  const uint32_t standardZeroCycles = 855U;
  const uint32_t standardOneCycles = 1710U;
  // The pilot of a standard block and the pause after a TAP block. The fuzz
  // targets' own build (TAMROVEX_FUZZING) plays them a hundredth as long, so
  // that an input reaches its data within the samples it may play
  // (fuzz/tape).
#ifdef TAMROVEX_FUZZING
  const uint32_t standardPilotCount = 56U;
  const uint32_t standardPauseMs = 15U;
#else
  const uint32_t standardPilotCount = 5643U;
  const uint32_t standardPauseMs = 1500U;
#endif
  const uint32_t rewindPauseMs = 150U;
  const char tzxSignature[8] = { 'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A };
  // Eight signature bytes, two version bytes and at least one byte of a first block.
  const size_t tzxMinBytes = 11U;
  const uint8_t tzxMajorVersion = 1U;
  // the version's two bytes (major, minor) end here
  const size_t tzxVersionEnd = 10U;

  // The fact after "invalid tape file header" for a TZX file of another
  // major version: "TZX version 2.05 (only 1.xx is read)"; TZX versions are
  // written with two digits of minor version.
  std::string versionDetail(uint8_t major, uint8_t minor)
  {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "TZX version %u.%02u (only %u.xx is read)",
                  unsigned(major), unsigned(minor), unsigned(tzxMajorVersion));
    return buf;
  }
  // A TAP file starts with a standard header block: length 19, flag 0, then
  // 17 bytes and the check byte (the XOR of flag and bytes is 0).
  const size_t tapHeaderBytes = 21U;

  // TZX block IDs; the player takes these and ends the tape at any other.
  enum TZXBlockID : uint8_t {
    blockStandardSpeedData = 0x10,
    blockTurboSpeedData = 0x11,
    blockPureTone = 0x12,
    blockPulseSequence = 0x13,
    blockPureData = 0x14,
    blockDirectRecording = 0x15,
    blockPause = 0x20,  // or, with a duration of 0, stop the tape
    blockGroupStart = 0x21,
    blockGroupEnd = 0x22,
    blockLoopStart = 0x24,
    blockLoopEnd = 0x25,
    blockStop48K = 0x2A,  // stop the tape in 48K mode
    blockSetSignalLevel = 0x2B,
    blockTextDescription = 0x30,
    blockMessage = 0x31,
    blockArchiveInfo = 0x32,
    blockHardwareType = 0x33,
    blockCustomInfo = 0x35,
    blockGlue = 0x5A  // a second file header, as where files were joined
  };

  // Bits used in the last byte of a data block: 1 to 8 (0 means 8).
  inline uint8_t lastBitsFromField(uint32_t n)
  {
    // The subtraction wraps for 0, which gives 7 + 1 = 8; 3 stays 3 and 9 becomes 1.
    // nextDataBit_() shifts by 8 minus this value and relies on the range 1 to 8.
    return uint8_t(((n - 1U) & 7U) + 1U);
  }

}  // namespace

namespace Tamrovex {

  Tape_TZX::Tape_TZX(const char *fileName, int bitsPerSample)
    : Tape(bitsPerSample),
      tapeFile(nullptr),
      blockID(0),
      blockState(statePause),
      isEndOfTape(true),
      dataShiftRegister(0),
      pulseSamplesRemaining(0U),
      pulseLength(0U),
      pulsesRemaining(0U),
      pilotPulseLength(0),
      sync1PulseLength(0),
      sync2PulseLength(0),
      zeroPulseLength(0),
      onePulseLength(0),
      zeroBitPulses(0),
      oneBitPulses(0),
      pilotPulseCount(0),
      lastByteBits(8),
      pulseSequenceRemaining(0),
      pauseLength(0U),
      cpuFrequency(spectrumClock),
      dataBytesRemaining(0U),
      directRecordingRate(0U),
      directRecordingPhase(0U),
      loopStartOffset(0U),
      loopStartPosition(0U),
      loopCount(0),
      isTAPFile(false),
      blockOffset(0U),
      fileSize(0U),
      hasEndedEarly(false),
      endBlockID(0),
      endBlockOffset(0U)
  {
    // isEndOfTape is still true from the initializers, so this reset does not record an early end.
    tapeReset();
    if (fileName == nullptr || fileName[0] == '\0')
      throw Exception("invalid tape file name");
    tapeFile = std::fopen(fileName, "rb");
    if (!tapeFile)
      throw Exception("error opening tape file");
    unsigned char buf[tapHeaderBytes];
    size_t n = std::fread(buf, 1, sizeof(buf), tapeFile);
    bool isValid = false;
    if (probeTZX(buf, n) && n >= tzxMinBytes && buf[8] == tzxMajorVersion) {
      isValid = true;
    }
    else if (probeTAP(buf, n)) {
      isValid = true;
      isTAPFile = true;
    }
    // If the size cannot be found, fileSize stays 0 and skipBlockData_() ends the tape at the
    // first data it would have to skip.
    struct stat st;
    if (fstat(fileno(tapeFile), &st) == 0 && st.st_size > 0)
      fileSize = uint64_t(st.st_size);
    // The destructor does not run when a constructor throws, so the file has to be closed here
    // first. buf still holds the header for the message.
    if (!isValid) {
      std::fclose(tapeFile);
      tapeFile = nullptr;
      // a TZX file of another major version says which it is
      if (probeTZX(buf, n) && n >= tzxVersionEnd && buf[8] != tzxMajorVersion)
        throw DetailedException("invalid tape file header",
                                versionDetail(buf[8], buf[9]));
      throw Exception("invalid tape file header");
    }
    // Has to be set before the rewind, which derives the length of its opening pause from it.
    sampleRate = int64_t(isTAPFile ? tapSampleRate : tzxSampleRate);
    Tape_TZX::seek(0.0);  // this class's own: no derived one exists yet
  }

  Tape_TZX::~Tape_TZX()
  {
    if (tapeFile)
      std::fclose(tapeFile);
  }

  bool Tape_TZX::probeTZX(const unsigned char *head, size_t n)
  {
    return (n >= sizeof(tzxSignature)
            && std::memcmp(head, tzxSignature, sizeof(tzxSignature)) == 0);
  }

  // Bytes 0 and 1 are the block length, low byte first (0x13 is 19), and byte 2 is the flag. The
  // sum starts at byte 2 because the length is not part of it.
  bool Tape_TZX::probeTAP(const unsigned char *head, size_t n)
  {
    if (n < tapHeaderBytes || head[0] != 0x13 || head[1] != 0x00
        || head[2] != 0x00) {
      return false;
    }
    uint8_t check = 0;
    for (size_t i = 2; i < tapHeaderBytes; i++)
      check = uint8_t(check ^ head[i]);
    return (check == 0);
  }

  // Empty unless tapeReset() cut the tape short inside a block. The offset is where that block
  // starts in the file, not where reading failed.
  std::string Tape_TZX::getEndNote() const
  {
    if (!hasEndedEarly)
      return std::string();
    char buf[96];
    if (isTAPFile) {
      std::snprintf(buf, sizeof(buf),
                    "TAP block at offset %llu: the tape ends here",
                    (unsigned long long) endBlockOffset);
    }
    else {
      std::snprintf(buf, sizeof(buf),
                    "TZX block 0x%02X at offset %llu: the tape ends here",
                    (unsigned int) endBlockID,
                    (unsigned long long) endBlockOffset);
    }
    return std::string(buf);
  }

  // Walks the blocks without playing them, so that getEndNote() can tell how the tape ends. Loops
  // are followed pass by pass. tapePosition then counts blocks instead of samples, so a rewind is
  // needed before normal playback.
  void Tape_TZX::skipToEnd()
  {
    while (!isEndOfTape) {
      skipBlockData_();
      if (isEndOfTape)
        break;
      // Each block counts as played, so that a loop of blocks is not taken
      // for one that plays nothing.
      tapePosition++;
      readNextTZXBlock();
    }
  }

  // Moves the file past the part of the current block that has not been read yet, leaving it at
  // the next block's first byte. Pilot and sync count as data here because the block's bytes still
  // lie ahead of them.
  void Tape_TZX::skipBlockData_()
  {
    uint64_t nBytes = 0U;
    switch (blockState) {
    case statePilot:
    case stateSync1:
    case stateSync2:
    case stateData:
    case stateDirectRecording:
      nBytes = dataBytesRemaining;
      dataBytesRemaining = 0U;
      break;
    case statePulseSequence:
      // Each pulse of a sequence is stored as a 16-bit length.
      nBytes = uint64_t(pulseSequenceRemaining) * 2U;
      pulseSequenceRemaining = 0;
      break;
    default:  // pauses and tones read nothing
      return;
    }
    long here = std::ftell(tapeFile);
    // fseek() can succeed beyond the end of a file, so a block cut short is detected by comparing
    // sizes. The tape then ends early, as it does when playing runs out of bytes in the block.
    if (here < 0L || uint64_t(here) + nBytes > fileSize) {
      tapeReset();
      return;
    }
    (void) skipBytes_(uint32_t(nBytes));
  }

  // Only rewinding is possible: a positive time is ignored, and zero or less goes back to the
  // first block, behind a short silent pause.
  void Tape_TZX::seek(double t)
  {
    if (t > 0.0)
      return;
    tapeReset();
    // Has to follow tapeReset(), which takes a rewind in the middle of the tape for an early end
    // and sets this flag.
    hasEndedEarly = false;
    tapePosition = 0U;
    if (std::fseek(tapeFile, (isTAPFile ? 0L : tzxDataOffset), SEEK_SET) < 0)
      return;
    isEndOfTape = false;
    outputSignal = 0;
    setPauseMode(rewindPauseMs);
  }

  // Forward does nothing; backward goes to the start of the tape, whatever the time.
  void Tape_TZX::seekToCuePoint(bool isForward, double t)
  {
    (void) t;
    if (!isForward)
      seek(0.0);
  }

  // Ends the tape and clears the playing state. Calling it again is harmless to the end note:
  // isEndOfTape is then set, so the block noted first is kept.
  void Tape_TZX::tapeReset()
  {
    // The block's ID is noted before it is cleared below. startBlock_() withdraws the note when
    // the file ends between two blocks.
    if (!isEndOfTape && !hasEndedEarly) {
      hasEndedEarly = true;
      endBlockID = blockID;
      endBlockOffset = blockOffset;
    }
    // runOneSample_() keeps the length at least two seconds ahead of the position. Here it is cut
    // back to two seconds, which play out after the last block.
    if (tapeLength == 0U)
      tapeLength = 1U;
    else if (tapeLength > tapePosition + 2U * uint64_t(sampleRate))
      tapeLength = tapePosition + 2U * uint64_t(sampleRate);
    blockID = 0;
    blockState = statePause;
    isEndOfTape = true;
    dataShiftRegister = 0;
    pulseSamplesRemaining = 0U;
    pulseLength = 0U;
    pulsesRemaining = 0U;
    pilotPulseLength = 0;
    sync1PulseLength = 0;
    sync2PulseLength = 0;
    zeroPulseLength = 0;
    onePulseLength = 0;
    zeroBitPulses = 0;
    oneBitPulses = 0;
    pilotPulseCount = 0;
    lastByteBits = 8;
    pulseSequenceRemaining = 0;
    pauseLength = 0U;
    cpuFrequency = spectrumClock;
    dataBytesRemaining = 0U;
    directRecordingRate = 0U;
    directRecordingPhase = 0U;
    loopStartOffset = 0U;
    loopStartPosition = 0U;
    loopCount = 0;
  }

  // At the end of the file this ends the tape and returns 0, so a 0 is real data only while
  // isEndOfTape is false.
  uint8_t Tape_TZX::readByte()
  {
    int c = std::fgetc(tapeFile);
    if (c == EOF) {
      tapeReset();
      return 0;
    }
    return uint8_t(c);
  }

  // Low byte first. The bytes are read in separate statements because the order of calls within
  // one expression is not fixed. A value cut off by the end of the file becomes 0, so callers can
  // read several fields and test isEndOfTape once.
  uint32_t Tape_TZX::readUInt16()
  {
    uint32_t n = readByte();
    n |= uint32_t(readByte()) << 8;
    return (isEndOfTape ? 0U : n);
  }

  uint32_t Tape_TZX::readUInt24()
  {
    uint32_t n = readByte();
    n |= uint32_t(readByte()) << 8;
    n |= uint32_t(readByte()) << 16;
    return (isEndOfTape ? 0U : n);
  }

  uint32_t Tape_TZX::readUInt32()
  {
    uint32_t n = readByte();
    n |= uint32_t(readByte()) << 8;
    n |= uint32_t(readByte()) << 16;
    n |= uint32_t(readByte()) << 24;
    return (isEndOfTape ? 0U : n);
  }

  // Converts clock cycles to samples, rounded to the nearest; a clock of 0 selects cpuFrequency.
  // The product needs 64 bits: 109375 times 65535 is already above the 32-bit range. A 16-bit
  // length gives at most 2048 samples, so callers can keep the result in 16 bits.
  uint32_t Tape_TZX::convertPulseLength(uint32_t length, uint32_t clock) const
  {
    if (clock == 0U)
      clock = cpuFrequency;
    return uint32_t(
        (uint64_t(sampleRate) * uint64_t(length) + uint64_t(clock / 2U))
        / uint64_t(clock));
  }

  // Builds a pause from pulses of about 1 ms. With ms 0 it uses the stored pauseLength, which is
  // how nextDataBit_() starts the pause after a block's data.
  void Tape_TZX::setPauseMode(uint32_t ms)
  {
    if (ms != 0U)
      pauseLength = ms;
    else
      ms = pauseLength;
    // Rounding makes this 109 at the TZX rate and 53 at the TAP rate, slightly off a true
    // millisecond. The pulse count makes up for it: 150 ms at 109375 Hz gives 151 pulses of 109
    // samples, or 16459 samples.
    uint64_t samplesPerMs = (uint64_t(sampleRate) + 500U) / 1000U;
    pulseLength = uint32_t(samplesPerMs);
    pulseSamplesRemaining = pulseLength;
    uint64_t divisor = samplesPerMs * 1000U;
    if (divisor == 0U) {
      pulsesRemaining = 0U;
    }
    else {
      pulsesRemaining =
          uint32_t((uint64_t(ms) * uint64_t(sampleRate) + samplesPerMs * 500U)
                   / divisor);
    }
    blockState = statePause;
  }

  // The edge comes first and the next stage is chosen afterwards, so whatever the switch sets up
  // describes the pulse that has just begun with this sample. Lengths and counts of 0 act like 1,
  // since both counters are tested against 2.
  void Tape_TZX::runOneSample_()
  {
    if (isEndOfTape) {
      // After the last block the level is held until tapeLength is reached, and then drops to 0.
      if (tapePosition < tapeLength)
        tapePosition++;
      else
        outputSignal = 0;
      return;
    }
    const uint64_t minLength = tapePosition + 1U + 2U * uint64_t(sampleRate);
    if (tapeLength < minLength)
      tapeLength = minLength;
    tapePosition++;
    if (pulseSamplesRemaining >= 2U) {
      pulseSamplesRemaining--;
      return;
    }
    // A new pulse starts with an edge; pauses are silent.
    outputSignal = (outputSignal == 0 ? (int32_t(1) << (sampleSize - 1)) : 0);
    pulseSamplesRemaining = pulseLength;
    // A pure tone also runs in statePause and is told apart by its block ID alone. The test uses
    // the state before the switch, so the first pulse of a pause after data keeps the edge that
    // closes the last data pulse; silence starts with the second.
    if (blockState == statePause && blockID != blockPureTone)
      outputSignal = 0;
    if (pulsesRemaining >= 2U) {
      pulsesRemaining--;
      return;
    }
    switch (blockState) {
    case statePilot:
      pulseLength = sync1PulseLength;
      pulsesRemaining = 1U;
      blockState = stateSync1;
      break;
    case stateSync1:
      pulseLength = sync2PulseLength;
      pulsesRemaining = 1U;
      blockState = stateSync2;
      break;
    case stateSync2:
      // A lone marker bit means an empty register, so the next call of nextDataBit_() fetches the
      // first byte.
      dataShiftRegister = 0x80;
      blockState = stateData;
      dataBlockNextBit();
      break;
    case stateData:
      dataBlockNextBit();
      break;
    case statePause:
      readNextTZXBlock();
      break;
    case statePulseSequence:
      if (pulseSequenceRemaining != 0)
        nextSequencePulse_();
      else
        readNextTZXBlock();
      break;
    case stateDirectRecording:
      directRecordingNextBit();
      break;
    }
    // The reload above used the length of the previous stage; this applies the one just chosen.
    pulseSamplesRemaining = pulseLength;
  }

  // Returns the next bit, highest first, or -1 when there is none. On -1 the pause, the next block
  // or the end of the tape is already set up, so the caller must leave the pulse fields alone.
  int Tape_TZX::nextDataBit_()
  {
    uint8_t prv = dataShiftRegister;
    dataShiftRegister = uint8_t(dataShiftRegister << 1);
    // A 1 placed behind the last unread bit marks the end of the byte. Once it is shifted out the
    // register is 0 and another byte is due; data bits that are 0 cannot be mistaken for that.
    if ((dataShiftRegister & 0xFE) != 0)
      return (prv >> 7);
    // The pause follows only after the last bit has played in full; without one the next block
    // starts on this same edge.
    if (dataBytesRemaining == 0U) {
      if (pauseLength != 0U)
        setPauseMode(0U);
      else
        readNextTZXBlock();
      return -1;
    }
    dataBytesRemaining--;
    uint8_t b = readByte();
    if (isEndOfTape)
      return -1;
    // The top bit is returned at once; the other seven move up and the marker takes the lowest
    // place.
    dataShiftRegister = uint8_t((b << 1) | 1);
    if (dataBytesRemaining == 0U) {
      // For the last byte the marker moves up to cut off unused bits. With 3 bits used m is 0x20:
      // one bit is returned now, two remain above the marker and the five below it are cleared.
      // With 8 bits used m is 1 and nothing changes.
      uint8_t m = uint8_t(1U << (8U - lastByteBits));
      dataShiftRegister = uint8_t((dataShiftRegister & ~(m - 1U)) | m);
    }
    return (b >> 7);
  }

  // Sets the pulse length and count for one bit; runOneSample_() plays the pulses.
  void Tape_TZX::dataBlockNextBit()
  {
    int bit = nextDataBit_();
    if (bit < 0)
      return;
    if (bit) {
      pulseLength = onePulseLength;
      pulsesRemaining = oneBitPulses;
    }
    else {
      pulseLength = zeroPulseLength;
      pulsesRemaining = zeroBitPulses;
    }
    pulseSamplesRemaining = pulseLength;
  }

  // Each bit is a level, not a pair of pulses, so it overrides the edge made by runOneSample_()
  // and lasts for one pulse.
  void Tape_TZX::directRecordingNextBit()
  {
    int bit = nextDataBit_();
    if (bit < 0)
      return;
    outputSignal = (bit ? (int32_t(1) << (sampleSize - 1)) : 0);
    pulsesRemaining = 1U;
    // Carrying the remainder converts the recording's rate without drift.
    uint32_t n = directRecordingPhase + uint32_t(sampleRate);
    // For 79 cycles a sample the rate is 44304 and the phase starts at 22152. The first bit lasts
    // (22152 + 109375) / 44304 = 2 samples with 42919 carried over, the second 3 samples, the
    // third 2.
    pulseLength = n / directRecordingRate;
    directRecordingPhase = n % directRecordingRate;
    pulseSamplesRemaining = pulseLength;
  }

  // Needs sampleRate and cpuFrequency to be set. The pause and data length are left to the caller,
  // as they differ between TAP and TZX.
  void Tape_TZX::setStandardTiming_()
  {
    pilotPulseLength = uint16_t(convertPulseLength(standardPilotCycles));
    sync1PulseLength = uint16_t(convertPulseLength(standardSync1Cycles));
    sync2PulseLength = uint16_t(convertPulseLength(standardSync2Cycles));
    zeroPulseLength = uint16_t(convertPulseLength(standardZeroCycles));
    onePulseLength = uint16_t(convertPulseLength(standardOneCycles));
    zeroBitPulses = 2;
    oneBitPulses = 2;
    lastByteBits = 8;
    pilotPulseCount = uint16_t(standardPilotCount);
  }

  // The pulse lengths and the pilot count have to be set before this is called.
  void Tape_TZX::startPilotTone_()
  {
    blockState = statePilot;
    pulseLength = pilotPulseLength;
    pulseSamplesRemaining = pulseLength;
    pulsesRemaining = pilotPulseCount;
  }

  // The caller makes sure that at least one pulse remains, or the count would wrap. At the end of
  // the file the reset state is left as it is.
  void Tape_TZX::nextSequencePulse_()
  {
    pulseSequenceRemaining--;
    uint32_t len = readUInt16();
    if (isEndOfTape)
      return;
    pulseLength = convertPulseLength(len);
    pulsesRemaining = 1U;
  }

  bool Tape_TZX::skipBytes_(uint32_t nBytes)
  {
    if (nBytes > 0U && std::fseek(tapeFile, long(nBytes), SEEK_CUR) < 0) {
      tapeReset();
      return false;
    }
    return true;
  }

  // Remembers where the block starts, for the end note, and fetches its first byte: the ID in a
  // TZX file, the low byte of the length in a TAP file.
  bool Tape_TZX::startBlock_(int& c)
  {
    long offs = std::ftell(tapeFile);
    blockOffset = uint64_t(offs >= 0L ? offs : 0L);
    c = std::fgetc(tapeFile);
    if (c != EOF)
      return true;
    // The file ended between blocks, which is the regular end of a tape, so the early end noted by
    // the reset is withdrawn.
    tapeReset();
    hasEndedEarly = false;
    return false;
  }

  void Tape_TZX::readNextTZXBlock()
  {
    int c = 0;
    if (!startBlock_(c))
      return;
    if (isTAPFile) {
      // TAP blocks have no ID; the byte goes back so that readTAPBlock_() reads the whole length.
      std::ungetc(c, tapeFile);
      readTAPBlock_();
      return;
    }
    // Read blocks until one produces a signal or the tape ends.
    for (;;) {
      blockID = uint8_t(c);
      if (readTZXBlock_() == BlockResult::play)
        return;
      if (!startBlock_(c))
        return;
    }
  }

  // The result play means stop reading blocks, either because a signal is set up or because the
  // tape has ended; readNext means the file is at the next block's ID.
  Tape_TZX::BlockResult Tape_TZX::readTZXBlock_()
  {
    switch (blockID) {
    case blockStandardSpeedData:
      return readStandardSpeedDataBlock_();
    case blockTurboSpeedData:
      return readTurboSpeedDataBlock_();
    case blockPureTone:
      return readPureToneBlock_();
    case blockPulseSequence:
      return readPulseSequenceBlock_();
    case blockPureData:
      return readPureDataBlock_();
    case blockDirectRecording:
      return readDirectRecordingBlock_();
    case blockPause:
      return readPauseBlock_();
    case blockGroupStart:
      return readGroupStartBlock_();
    case blockGroupEnd:  // nothing to read
      return BlockResult::readNext;
    case blockLoopStart:
      return readLoopStartBlock_();
    case blockLoopEnd:
      return readLoopEndBlock_();
    case blockStop48K:
      return readStop48KBlock_();
    case blockSetSignalLevel:
      return readSetSignalLevelBlock_();
    case blockTextDescription:
      return readTextDescriptionBlock_();
    case blockMessage:
      return readMessageBlock_();
    case blockArchiveInfo:
      return readArchiveInfoBlock_();
    case blockHardwareType:
      return readHardwareTypeBlock_();
    case blockCustomInfo:
      return readCustomInfoBlock_();
    case blockGlue:
      return readGlueBlock_();
    default:  // unsupported: the tape ends here
      tapeReset();
      return BlockResult::play;
    }
  }

  // The length covers the flag and check bytes too, and they play as ordinary data. blockID stays
  // 0 for a TAP file.
  void Tape_TZX::readTAPBlock_()
  {
    setStandardTiming_();
    pauseLength = standardPauseMs;
    uint32_t len = readUInt16();
    if (isEndOfTape)
      return;
    dataBytesRemaining = len;
    startPilotTone_();
  }

  // Has to test isEndOfTape first: after a failed read the length is 0, and skipping 0 bytes would
  // look like success.
  Tape_TZX::BlockResult Tape_TZX::skipBlockBytes_(uint32_t nBytes)
  {
    if (isEndOfTape || !skipBytes_(nBytes))
      return BlockResult::play;
    return BlockResult::readNext;
  }

  Tape_TZX::BlockResult Tape_TZX::readStandardSpeedDataBlock_()
  {
    uint32_t pauseMs = readUInt16();
    uint32_t len = readUInt16();
    if (isEndOfTape)
      return BlockResult::play;
    setStandardTiming_();
    pauseLength = pauseMs;
    dataBytesRemaining = len;
    startPilotTone_();
    return BlockResult::play;
  }

  // The fields are read in the order they have in the file. Conversion waits until they are known
  // to be complete, since tapeReset() clears the timing fields.
  Tape_TZX::BlockResult Tape_TZX::readTurboSpeedDataBlock_()
  {
    uint32_t pilot = readUInt16();
    uint32_t sync1 = readUInt16();
    uint32_t sync2 = readUInt16();
    uint32_t zero = readUInt16();
    uint32_t one = readUInt16();
    uint32_t pilotCount = readUInt16();
    uint32_t lastBits = readByte();
    uint32_t pauseMs = readUInt16();
    uint32_t len = readUInt24();
    if (isEndOfTape)
      return BlockResult::play;
    pilotPulseLength = uint16_t(convertPulseLength(pilot));
    sync1PulseLength = uint16_t(convertPulseLength(sync1));
    sync2PulseLength = uint16_t(convertPulseLength(sync2));
    zeroPulseLength = uint16_t(convertPulseLength(zero));
    onePulseLength = uint16_t(convertPulseLength(one));
    zeroBitPulses = 2;
    oneBitPulses = 2;
    pilotPulseCount = uint16_t(pilotCount);
    lastByteBits = lastBitsFromField(lastBits);
    pauseLength = pauseMs;
    dataBytesRemaining = len;
    startPilotTone_();
    return BlockResult::play;
  }

  Tape_TZX::BlockResult Tape_TZX::readPureToneBlock_()
  {
    uint32_t len = readUInt16();
    uint32_t count = readUInt16();
    if (isEndOfTape)
      return BlockResult::play;
    // There is no state of its own for tones; blockID keeps runOneSample_() from silencing it. The
    // samples of the first pulse are loaded by runOneSample_() after this returns.
    blockState = statePause;
    pulseLength = convertPulseLength(len);
    pulsesRemaining = count;
    return BlockResult::play;
  }

  Tape_TZX::BlockResult Tape_TZX::readPulseSequenceBlock_()
  {
    uint8_t count = readByte();
    if (isEndOfTape)
      return BlockResult::play;
    // nextSequencePulse_() decrements the count before reading, so an empty sequence must not
    // reach it.
    if (count == 0)
      return BlockResult::readNext;
    blockState = statePulseSequence;
    pulseSequenceRemaining = count;
    nextSequencePulse_();
    return BlockResult::play;
  }

  // Like a turbo block without pilot and sync: the first bit is fetched right here, because its
  // first pulse has already begun.
  Tape_TZX::BlockResult Tape_TZX::readPureDataBlock_()
  {
    uint32_t zero = readUInt16();
    uint32_t one = readUInt16();
    uint32_t lastBits = readByte();
    uint32_t pauseMs = readUInt16();
    uint32_t len = readUInt24();
    if (isEndOfTape)
      return BlockResult::play;
    // Without this, the bit fetch below would find neither data nor a pause and call
    // readNextTZXBlock() again, so a run of empty blocks would nest calls ever deeper.
    if (len == 0U && pauseMs == 0U)
      return BlockResult::readNext;
    zeroPulseLength = uint16_t(convertPulseLength(zero));
    onePulseLength = uint16_t(convertPulseLength(one));
    zeroBitPulses = 2;
    oneBitPulses = 2;
    lastByteBits = lastBitsFromField(lastBits);
    pauseLength = pauseMs;
    dataBytesRemaining = len;
    blockState = stateData;
    dataShiftRegister = 0x80;
    dataBlockNextBit();
    return BlockResult::play;
  }

  Tape_TZX::BlockResult Tape_TZX::readDirectRecordingBlock_()
  {
    uint32_t cyclesPerSample = readUInt16();
    uint32_t pauseMs = readUInt16();
    uint32_t lastBits = readByte();
    uint32_t len = readUInt24();
    if (isEndOfTape)
      return BlockResult::play;
    // One sample must take at least one of the player's own.
    if (cyclesPerSample < 32U) {
      tapeReset();
      return BlockResult::play;
    }
    // With at least 32 cycles a sample this is at most 109375, the player's own rate, so every
    // recorded sample gets one played sample or more. The lower limit also keeps the divisor from
    // being 0.
    directRecordingRate =
        (cpuFrequency + cyclesPerSample / 2U) / cyclesPerSample;
    // Starting at half a step rounds the first sample's length instead of cutting it down.
    directRecordingPhase = directRecordingRate / 2U;
    if (len == 0U && pauseMs == 0U)
      return BlockResult::readNext;
    lastByteBits = lastBitsFromField(lastBits);
    pauseLength = pauseMs;
    dataBytesRemaining = len;
    blockState = stateDirectRecording;
    dataShiftRegister = 0x80;
    directRecordingNextBit();
    return BlockResult::play;
  }

  Tape_TZX::BlockResult Tape_TZX::readPauseBlock_()
  {
    uint32_t pauseMs = readUInt16();
    if (isEndOfTape)
      return BlockResult::play;
    if (pauseMs != 0U) {
      setPauseMode(pauseMs);
      return BlockResult::play;
    }
    // A pause of 0 stops the tape; the blocks after it play once the
    // consumer starts playback again.
    stop();
    return BlockResult::readNext;
  }

  Tape_TZX::BlockResult Tape_TZX::readGroupStartBlock_()
  {
    uint32_t nameLength = readByte();
    return skipBlockBytes_(nameLength);
  }

  // Only one loop is remembered, so a new loop start replaces the one before it.
  Tape_TZX::BlockResult Tape_TZX::readLoopStartBlock_()
  {
    uint32_t reps = readUInt16();
    if (isEndOfTape)
      return BlockResult::play;
    // Points just behind this block, so going back does not reload the count. The offset is kept
    // in 32 bits, hence the limit.
    long offs = std::ftell(tapeFile);
    if (offs < 0L || uint64_t(offs) > 0xFFFFFFFFU) {
      tapeReset();
      return BlockResult::play;
    }
    loopCount = uint16_t(reps);
    loopStartOffset = uint32_t(offs);
    loopStartPosition = tapePosition;
    return BlockResult::readNext;
  }

  Tape_TZX::BlockResult Tape_TZX::readLoopEndBlock_()
  {
    // Reached when no loop is open or the count was 0; the tape simply goes on.
    if (loopCount == 0)
      return BlockResult::readNext;
    // The body has already played once when this is reached. A count of 3 goes back at 2 and at 1
    // and moves on at 0, three passes in all; a count of 1 never goes back.
    loopCount--;
    if (loopCount == 0)
      return BlockResult::readNext;
    // A loop that produced no signal would repeat forever.
    if (tapePosition == loopStartPosition
        || std::fseek(tapeFile, long(loopStartOffset), SEEK_SET) < 0) {
      tapeReset();
      return BlockResult::play;
    }
    return BlockResult::readNext;
  }

  Tape_TZX::BlockResult Tape_TZX::readStop48KBlock_()
  {
    uint32_t len = readUInt32();
    if (isEndOfTape)
      return BlockResult::play;
    // Stopping is for a 48K machine only: an empty block is skipped, and
    // one with a body is not understood.
    if (len != 0U) {
      tapeReset();
      return BlockResult::play;
    }
    return BlockResult::readNext;
  }

  // The level replaces the edge that runOneSample_() has just made, so the next block's pulses
  // start from it. A body of another size than one byte ends the tape.
  Tape_TZX::BlockResult Tape_TZX::readSetSignalLevelBlock_()
  {
    uint32_t len = readUInt32();
    if (isEndOfTape)
      return BlockResult::play;
    if (len != 1U) {
      tapeReset();
      return BlockResult::play;
    }
    uint8_t level = readByte();
    if (isEndOfTape)
      return BlockResult::play;
    outputSignal = (level != 0 ? 1 : 0);
    return BlockResult::readNext;
  }

  Tape_TZX::BlockResult Tape_TZX::readTextDescriptionBlock_()
  {
    uint32_t len = readByte();
    return skipBlockBytes_(len);
  }

  Tape_TZX::BlockResult Tape_TZX::readMessageBlock_()
  {
    (void) readByte();  // display time in seconds
    uint32_t len = readByte();
    return skipBlockBytes_(len);
  }

  Tape_TZX::BlockResult Tape_TZX::readArchiveInfoBlock_()
  {
    uint32_t len = readUInt16();
    return skipBlockBytes_(len);
  }

  // The count is one byte, so at most 765 bytes are skipped.
  Tape_TZX::BlockResult Tape_TZX::readHardwareTypeBlock_()
  {
    uint32_t count = readByte();
    return skipBlockBytes_(count * 3U);  // type, ID and use of each entry
  }

  // The length comes after a 10-byte identifier, which therefore has to be skipped before the
  // length can be read.
  Tape_TZX::BlockResult Tape_TZX::readCustomInfoBlock_()
  {
    if (!skipBytes_(10U))  // the identifier
      return BlockResult::play;
    uint32_t len = readUInt32();
    return skipBlockBytes_(len);
  }

  Tape_TZX::BlockResult Tape_TZX::readGlueBlock_()
  {
    // The rest of a second file header: "XTape!" 0x1A, major and minor
    // version.
    uint8_t buf[9];
    for (size_t i = 0; i < sizeof(buf); i++)
      buf[i] = readByte();
    if (isEndOfTape)
      return BlockResult::play;
    // The leading Z was already consumed as the block ID, so the comparison starts at the
    // signature's second byte. That puts the major version at index 7; the minor version behind it
    // is not checked.
    if (std::memcmp(buf, tzxSignature + 1, sizeof(tzxSignature) - 1) != 0
        || buf[7] != tzxMajorVersion) {
      tapeReset();
      return BlockResult::play;
    }
    return BlockResult::readNext;
  }

}  // namespace Tamrovex
