// Native tape image; the file layout is described in doc/native-tape.md.

#include "tape/Tape_Tamrovex.hpp"

#include "common/Exception.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include <sys/stat.h>

namespace {

  const uint32_t magicWord0 = 0x0275CD72U;
  const uint32_t magicWord1 = 0x1C445126U;
  // The largest 32-bit value, so sorting the table moves free slots behind all used ones.
  const uint32_t emptyCuePoint = 0xFFFFFFFFU;
  const long minSampleRate = 10000L;
  const long maxSampleRate = 120000L;

  bool isValidBitsPerSample(uint32_t b)
  {
    return (b == 1U || b == 2U || b == 4U || b == 8U);
  }

  uint32_t readBigEndian32(const unsigned char *p)
  {
    return ((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16)
            | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
  }

  // A failed fstat counts as "not a directory", which leaves the error to the size and seek checks
  // that follow.
  bool isDirectory(std::FILE *f)
  {
    struct stat st;
    return (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode));
  }

}  // namespace

namespace Tamrovex {

  Tape_Tamrovex::Tape_Tamrovex(const char *fileName, int mode, long sampleRate_,
                               int bitsPerSample)
    : Tape(bitsPerSample),
      cuePointCount(0U),
      isBufferDirty(false),
      hasHeader(false)
  {
    isReadOnly = false;
    if (fileName == nullptr || fileName[0] == '\0')
      throw Exception("invalid tape file name");
    if (sampleRate_ < minSampleRate || sampleRate_ > maxSampleRate)
      throw Exception("invalid tape sample rate");
    if (mode < 0 || mode > 3)
      throw Exception("invalid tape open mode parameter");
    // From here on a failure frees the buffers and closes the file as the
    // members go.
    sampleBuffer.reset(new uint8_t[blockSamples]());
    // Four header words, then 1020 cue point slots. The values set here are defaults that
    // createFile_ or a valid header replaces.
    headerBuffer.reset(new uint32_t[headerBytes / 4]);
    headerBuffer[0] = magicWord0;
    headerBuffer[1] = magicWord1;
    headerBuffer[2] = 1U;
    headerBuffer[3] = 24000U;
    for (size_t i = 4; i < headerBytes / 4; i++)
      headerBuffer[i] = emptyCuePoint;
    // A new file does not go through readBuffer_, so the zero-filled sampleBuffer serves as its
    // first block.
    if (openExistingFile_(fileName, mode))
      createFile_(fileName, sampleRate_);
    else
      readExistingFile_();
  }

  bool Tape_Tamrovex::openExistingFile_(const char *fileName, int mode)
  {
    if (mode == 3)
      return true;
    if (mode == 2) {
      tapeFile.reset(std::fopen(fileName, "rb"));
      if (!tapeFile)
        throw Exception("error opening tape file");
      isReadOnly = true;
      return false;
    }
    // "r+b" neither creates nor truncates, so an existing tape is left intact. If it is refused,
    // the read-only attempt below still lets modes 0 and 1 play the file.
    tapeFile.reset(std::fopen(fileName, "r+b"));
    if (tapeFile)
      return false;
    tapeFile.reset(std::fopen(fileName, "rb"));
    if (tapeFile) {
      isReadOnly = true;
      return false;
    }
    if (mode == 1)
      throw Exception("error opening tape file");
    return true;
  }

  void Tape_Tamrovex::createFile_(const char *fileName, long sampleRate_)
  {
    tapeFile.reset(std::fopen(fileName, "w+b"));
    if (!tapeFile)
      throw Exception("error opening tape file");
    sampleRate = sampleRate_;
    fileBitsPerSample = uint32_t(sampleSize);
    headerBuffer[2] = fileBitsPerSample;
    headerBuffer[3] = uint32_t(sampleRate_);
    hasHeader = true;
    if (!writeHeader_()) {
      // The file is closed before its removal, as some platforms refuse to remove an open file.
      tapeFile.reset();
      std::remove(fileName);
      throw Exception("error opening tape file");
    }
  }

  void Tape_Tamrovex::readExistingFile_()
  {
    std::FILE *f = tapeFile.get();
    // A directory opens for reading, but what it reports as its size is
    // no sample count (it can be close to 2^63 bytes, which would play for
    // ever): it is no tape.
    if (isDirectory(f))
      throw Exception("error opening tape file");
    // Find the size, then look for a valid header.
    if (std::fseek(f, 0L, SEEK_END) < 0)
      throw Exception("error setting tape file position");
    long fileSize = std::ftell(f);
    if (fileSize < 0L)
      throw Exception("cannot find out length of tape file");
    if (std::fseek(f, 0L, SEEK_SET) < 0)
      throw Exception("error setting tape file position");
    // A file shorter than a header can still be a raw tape. The read position left by the probe
    // does not matter, because readBuffer_ seeks before it reads.
    if (size_t(fileSize) >= headerBytes) {
      uint8_t buf[headerBytes];
      if (std::fread(buf, 1, headerBytes, f) == headerBytes
          && probeNativeHeader(buf, headerBytes)) {
        hasHeader = true;
        for (size_t i = 0; i < headerBytes / 4; i++)
          headerBuffer[i] = readBigEndian32(buf + i * 4);
        sampleRate = int64_t(headerBuffer[3]);
        fileBitsPerSample = headerBuffer[2];
        // The used entries become an ascending run at the front, which findCuePoint_, addCuePoint
        // and deleteNearestCuePoint rely on. Slots holding (empty, 500, empty, 200) become (200,
        // 500, empty, empty), and the loop below counts 2.
        std::sort(headerBuffer.get() + 4,
                  headerBuffer.get() + (headerBytes / 4));
        // The probe requires a free last slot, so after sorting this stops at 1019 entries at the
        // latest.
        while (cuePointCount < cuePointSlots
               && headerBuffer[4 + cuePointCount] != emptyCuePoint) {
          cuePointCount++;
        }
      }
    }
    // Length is counted in samples, not bytes: a 5120-byte file with a header and 2 bits per
    // sample holds (5120 - 4096) * 8 / 2 = 4096 samples.
    if (hasHeader)
      tapeLength = (uint64_t(fileSize) - headerBytes) * 8U / fileBitsPerSample;
    else
      tapeLength = uint64_t(fileSize) * 8U;
    (void) readBuffer_();
    unpackSamples_();
  }

  // The bytes are decoded explicitly as big-endian, so the result does not depend on the host's
  // byte order. The length check comes first because the last word read ends at byte 4096.
  bool Tape_Tamrovex::probeNativeHeader(const unsigned char *head, size_t n)
  {
    if (n < headerBytes)
      return false;
    uint32_t bits = readBigEndian32(head + 8);
    uint32_t rate = readBigEndian32(head + 12);
    return (readBigEndian32(head) == magicWord0
            && readBigEndian32(head + 4) == magicWord1
            && isValidBitsPerSample(bits) && rate >= uint32_t(minSampleRate)
            && rate <= uint32_t(maxSampleRate)
            && readBigEndian32(head + headerBytes - 4) == emptyCuePoint);
  }

  bool Tape_Tamrovex::getHasHeader() const
  {
    return hasHeader;
  }

  Tape_Tamrovex::~Tape_Tamrovex()
  {
    // An exception must not leave a destructor, so a failed last flush goes unreported here. A
    // caller that needs to know calls stop() first, which throws.
    try {
      flushBuffer_();
    }
    catch (...) {
    }
  }

  // Positions from 0xFFFFFFFE up share that one entry value.
  uint32_t Tape_Tamrovex::cueLimit_(uint64_t pos)
  {
    return uint32_t(std::min<uint64_t>(pos, 0xFFFFFFFEU));
  }

  void Tape_Tamrovex::runOneSample_()
  {
    // blockSamples is a power of two, so the mask gives the offset within the loaded block:
    // position 5000 is entry 904 of block 1.
    size_t offs = size_t(tapePosition & (blockSamples - 1));
    // The old sample is output before recording overwrites it.
    outputSignal = sampleBuffer[offs];
    if (isRecordOn) {
      // Clamped to a byte here; the limit for the interface's sample size is applied later by
      // packSamples_.
      int32_t level = std::min<int32_t>(std::max<int32_t>(inputSignal, 0), 255);
      sampleBuffer[offs] = uint8_t(level);
      isBufferDirty = true;
    }
    uint64_t nextPos = tapePosition + 1U;
    // Playback stops at tapeLength and stays there, while recording may run past it; writeBuffer_
    // then extends the length.
    if (!isRecordOn && nextPos > tapeLength)
      nextPos = tapeLength;
    if (isRecordOn && cuePointCount > 0U) {
      // Recording erases the cue points it runs over (but not one at the
      // sample where recording started).
      size_t ndx = 0;
      if (nextPos <= 0xFFFFFFFEU && findCuePoint_(ndx, size_t(nextPos))) {
        uint64_t savedPos = tapePosition;
        // deleteNearestCuePoint works from tapePosition, so the next position is put there for the
        // call. With an exact match its distance is 0, so that cue point is the one removed. The
        // old position must return on both paths, as the block arithmetic below and a later flush
        // depend on it.
        tapePosition = nextPos;
        try {
          deleteNearestCuePoint();
        }
        catch (...) {
          tapePosition = savedPos;
          throw;
        }
        tapePosition = savedPos;
      }
    }
    // Stepping from 4095 to 4096 enters another block, so the buffer has to be flushed and
    // reloaded; within a block only the position changes.
    if ((nextPos / blockSamples) == (tapePosition / blockSamples))
      tapePosition = nextPos;
    else
      moveTo_(nextPos);
  }

  // The flush must precede the change of tapePosition, because writeBuffer_ derives the file
  // offset from it; the other order would write the old samples over the new block. A write error
  // is held back until the new block is loaded, so position and buffer still match when the
  // exception leaves.
  void Tape_Tamrovex::moveTo_(uint64_t newPos)
  {
    bool flushFailed = false;
    try {
      flushBuffer_();
    }
    catch (Exception&) {
      flushFailed = true;
    }
    tapePosition = newPos;
    (void) readBuffer_();
    unpackSamples_();
    if (flushFailed)
      throw Exception("error writing tape file - is the disk full ?");
  }

  void Tape_Tamrovex::setIsMotorOn(bool isOn)
  {
    // The state changes before the flush, so the motor is off even if the flush throws.
    isMotorOn = isOn;
    if (!isOn)
      flushBuffer_();
  }

  void Tape_Tamrovex::stop()
  {
    isPlaybackOn = false;
    isRecordOn = false;
    flushBuffer_();
  }

  void Tape_Tamrovex::seek(double t)
  {
    // Also maps NaN to the start.
    if (!(t > 0.0)) {
      seek_(0);
      return;
    }
    // Adding 0.5 rounds to the nearest sample. The comparison with the length is made in floating
    // point, before the conversion, since an infinite or huge value has no defined integer result.
    double pos = t * double(sampleRate) + 0.5;
    if (pos >= double(tapeLength))
      seek_(size_t(tapeLength));
    else
      seek_(size_t(pos));
  }

  // Going to tapeLength itself is allowed: it is one past the last sample, and readBuffer_
  // supplies zeros there.
  void Tape_Tamrovex::seek_(size_t pos)
  {
    uint64_t newPos = std::min<uint64_t>(uint64_t(pos), tapeLength);
    if ((newPos / blockSamples) == (tapePosition / blockSamples))
      tapePosition = newPos;
    else
      moveTo_(newPos);
  }

  // With cue points 100, 500 and 900, position 600 finds 500: backward goes to 500, forward to
  // 900. At exactly 500 the neighbours 100 and 900 are taken instead, so repeated calls keep
  // moving. At 50, backward finds no cue point and falls through to the move by t.
  void Tape_Tamrovex::seekToCuePoint(bool isForward, double t)
  {
    if (cuePointCount > 0U) {
      size_t ndx = 0;
      uint32_t pos = cueLimit_(tapePosition);
      (void) findCuePoint_(ndx, pos);
      uint32_t c = headerBuffer[4 + ndx];
      if (!isForward) {
        if (c < pos) {
          seek_(c);
          return;
        }
        if (ndx > 0) {
          seek_(headerBuffer[4 + ndx - 1]);
          return;
        }
      }
      else {
        if (pos < c) {
          seek_(c);
          return;
        }
        if ((ndx + 1) < cuePointCount) {
          seek_(headerBuffer[4 + ndx + 1]);
          return;
        }
      }
    }
    // A negative or NaN t becomes 0, so it cannot reverse the direction asked for.
    if (!(t > 0.0))
      t = 0.0;
    seek(isForward ? (getPosition() + t) : (getPosition() - t));
  }

  // On a miss, index is the last cue point below pos, or 0 when all lie above. The table must be
  // sorted.
  bool Tape_Tamrovex::findCuePoint_(size_t& index, size_t pos) const
  {
    const uint32_t *cues = headerBuffer.get() + 4;
    index = 0;
    // With no cue points, cues[0] is the empty marker, which a position limited to 0xFFFFFFFE
    // cannot equal.
    if (cuePointCount < 2U)
      return (cues[0] == pos);
    size_t lo = 0;
    size_t hi = size_t(cuePointCount);  // search [lo, hi)
    while (lo < hi) {
      size_t mid = lo + ((hi - lo) >> 1);
      if (cues[mid] == pos) {
        index = mid;
        return true;
      }
      if (cues[mid] < pos)
        lo = mid + 1;
      else
        hi = mid;
    }
    // lo is the first entry above pos; the one before it is the last below.
    index = (lo > 0 ? lo - 1 : 0);
    return (cues[index] == pos);
  }

  void Tape_Tamrovex::addCuePoint()
  {
    if (isReadOnly || !hasHeader || cuePointCount >= maxCuePoints)
      return;
    uint32_t pos = cueLimit_(tapePosition);
    uint32_t *cues = headerBuffer.get() + 4;
    uint32_t *end = cues + cuePointCount;
    // Inserting at the lower bound keeps the table sorted, and an equal entry there means the cue
    // point already exists.
    uint32_t *p = std::lower_bound(cues, end, pos);
    if (p != end && *p == pos)
      return;
    std::memmove(p + 1, p, size_t(end - p) * sizeof(uint32_t));
    *p = pos;
    // The table in memory is changed before the header is written, so the new cue point stays in
    // use even when the write fails and this throws.
    cuePointCount++;
    if (!writeHeader_())
      throw Exception("error updating cue point table");
  }

  void Tape_Tamrovex::deleteNearestCuePoint()
  {
    if (isReadOnly || cuePointCount == 0U)
      return;
    uint32_t *cues = headerBuffer.get() + 4;
    uint64_t pos = cueLimit_(tapePosition);
    size_t ndx = 0;
    // The larger value is chosen first because unsigned subtraction would wrap.
    uint64_t bestDist = (cues[0] > pos ? cues[0] - pos : pos - cues[0]);
    while ((ndx + 1) < cuePointCount) {
      uint64_t c = cues[ndx + 1];
      uint64_t d = (c > pos ? c - pos : pos - c);
      // In a sorted table the distance falls and then rises, so the first entry that is no closer
      // ends the search. A tie keeps the lower one: at 150, between 100 and 200, the cue point at
      // 100 is deleted.
      if (d >= bestDist)
        break;
      bestDist = d;
      ndx++;
    }
    // Moves the tail down over the deleted entry, free slots included, and the last slot is then
    // marked free again.
    std::memmove(cues + ndx, cues + ndx + 1,
                 (cuePointSlots - 1 - ndx) * sizeof(uint32_t));
    cues[cuePointSlots - 1] = emptyCuePoint;
    cuePointCount--;
    if (!writeHeader_())
      throw Exception("error updating cue point table");
  }

  void Tape_Tamrovex::deleteAllCuePoints()
  {
    if (isReadOnly || cuePointCount == 0U)
      return;
    for (size_t i = 0; i < cuePointSlots; i++)
      headerBuffer[4 + i] = emptyCuePoint;
    cuePointCount = 0U;
    if (!writeHeader_())
      throw Exception("error updating cue point table");
  }

  // Converts in place from one byte a sample to the file's format, first by scaling between the
  // two bit depths. From 8 bits to 1, level 200 becomes 200 >> 7 = 1, and unpacking gives 128, so
  // a flush also reduces the buffer to the file's precision.
  void Tape_Tamrovex::packSamples_()
  {
    const unsigned int s = unsigned(sampleSize);
    const unsigned int b = fileBitsPerSample;
    const uint8_t maxLevel = uint8_t((1U << s) - 1U);
    for (size_t i = 0; i < blockSamples; i++) {
      unsigned int x = std::min(sampleBuffer[i], maxLevel);
      if (s > b)
        x >>= (s - b);
      else if (b > s)
        x <<= (b - s);
      sampleBuffer[i] = uint8_t(x);
    }
    if (b == 8U)
      return;
    // Earliest sample in the most significant bits. Byte j is built from
    // samples j * n and up, which are never already overwritten.
    const size_t n = 8U / b;
    // At 2 bits, samples 3, 0, 1, 2 give binary 11000110, or 0xC6.
    for (size_t j = 0; j < blockSamples / n; j++) {
      unsigned int c = 0U;
      for (size_t k = 0; k < n; k++)
        c = (c << b) | sampleBuffer[j * n + k];
      sampleBuffer[j] = uint8_t(c);
    }
  }

  void Tape_Tamrovex::unpackSamples_()
  {
    const unsigned int s = unsigned(sampleSize);
    const unsigned int b = fileBitsPerSample;
    if (b != 8U) {
      // Backwards, so that the packed byte i / n is still intact at i.
      const size_t n = 8U / b;
      const unsigned int mask = (1U << b) - 1U;
      for (size_t i = blockSamples; i-- > 0;) {
        // The inverse of packing: in 0xC6, sample 2 has shift (4 - 1 - 2) * 2 = 2, and (0xC6 >> 2)
        // & 3 = 1.
        unsigned int shift = unsigned((n - 1U - (i % n)) * b);
        sampleBuffer[i] = uint8_t((sampleBuffer[i / n] >> shift) & mask);
      }
    }
    if (s > b) {
      for (size_t i = 0; i < blockSamples; i++)
        sampleBuffer[i] = uint8_t(sampleBuffer[i] << (s - b));
    }
    else if (b > s) {
      for (size_t i = 0; i < blockSamples; i++)
        sampleBuffer[i] = uint8_t(sampleBuffer[i] >> (b - s));
    }
  }

  // Loads the packed block around tapePosition, which the caller must then unpack. At 2 bits with
  // a header, position 5000 lies in the block from 4096, at file offset 4096 + 4096 / 8 * 2 =
  // 5120. A short or failed read leaves zeros in the rest, which is why callers can ignore the
  // result.
  bool Tape_Tamrovex::readBuffer_()
  {
    const size_t nBytes = blockSamples / 8U * fileBitsPerSample;
    size_t nRead = 0;
    uint64_t blockStart = tapePosition & ~uint64_t(blockSamples - 1);
    if (blockStart < tapeLength) {
      uint64_t offs =
          (hasHeader ? headerBytes : 0U) + blockStart / 8U * fileBitsPerSample;
      // fseek takes a long, which has 32 bits on some platforms, so a larger offset must not be
      // narrowed.
      if (offs <= uint64_t(LONG_MAX)
          && std::fseek(tapeFile.get(), long(offs), SEEK_SET) >= 0) {
        nRead = std::fread(sampleBuffer.get(), 1, nBytes, tapeFile.get());
      }
    }
    if (nRead < nBytes)
      std::memset(sampleBuffer.get() + nRead, 0, nBytes - nRead);
    return (nRead == nBytes);
  }

  // Expects sampleBuffer to be packed already. The seek is also what C requires when a stream
  // opened for update turns from reading to writing.
  bool Tape_Tamrovex::writeBuffer_()
  {
    const size_t nBytes = blockSamples / 8U * fileBitsPerSample;
    const uint64_t dataOffs = (hasHeader ? headerBytes : 0U);
    uint64_t blockStart = tapePosition & ~uint64_t(blockSamples - 1);
    uint64_t offs = dataOffs + blockStart / 8U * fileBitsPerSample;
    if (offs > uint64_t(LONG_MAX)
        || std::fseek(tapeFile.get(), long(offs), SEEK_SET) < 0) {
      return false;
    }
    size_t nWritten =
        std::fwrite(sampleBuffer.get(), 1, nBytes, tapeFile.get());
    // Counts the bytes actually written, so a partial write extends the tape by that part alone.
    // Since whole blocks are written, recording a few samples into block 0 of a new 1-bit tape
    // gives a length of 512 * 8 = 4096.
    uint64_t newLength = (offs + nWritten - dataOffs) * 8U / fileBitsPerSample;
    tapeLength = std::max(tapeLength, newLength);
    bool isOK = (nWritten == nBytes);
    // fwrite may only fill the stream's buffer, so a full disk can first show up here.
    if (std::fflush(tapeFile.get()) != 0)
      isOK = false;
    return isOK;
  }

  void Tape_Tamrovex::flushBuffer_()
  {
    if (!isBufferDirty)
      return;
    packSamples_();
    bool isOK = writeBuffer_();
    // Packing destroyed the one-byte samples, so they are restored even after a failed write;
    // playback goes on from this buffer.
    unpackSamples_();
    // Cleared on failure too: the block is not retried, and the error is reported once rather than
    // at each later flush.
    isBufferDirty = false;
    if (!isOK)
      throw Exception("error writing tape file - is the disk full ?");
  }

  bool Tape_Tamrovex::writeHeader_()
  {
    // A raw file has its samples at offset 0, which a header would overwrite.
    if (!hasHeader)
      return true;
    if (std::fseek(tapeFile.get(), 0L, SEEK_SET) < 0)
      return false;
    uint8_t buf[headerBytes];
    for (size_t i = 0; i < headerBytes / 4; i++) {
      uint32_t w = headerBuffer[i];
      buf[i * 4] = uint8_t(w >> 24);
      buf[i * 4 + 1] = uint8_t(w >> 16);
      buf[i * 4 + 2] = uint8_t(w >> 8);
      buf[i * 4 + 3] = uint8_t(w);
    }
    bool isOK =
        (std::fwrite(buf, 1, headerBytes, tapeFile.get()) == headerBytes);
    if (std::fflush(tapeFile.get()) != 0)
      isOK = false;
    return isOK;
  }

}  // namespace Tamrovex
