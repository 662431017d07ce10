// Shared by the tape decoder's fuzz targets (fuzz_tape_decoder: the signal
// as a headerless native tape; fuzz_tape_decoder_wav: the same signal as a
// 16-bit WAV file at 44100 Hz, damaged): the script that builds an
// Enterprise tape signal at 24000 Hz, what the signal carries where, and
// the checks on what the standard decoder and the second reader make of it.
//
// Script codes (both targets):
//   0xF4     1500 leader periods (tone without a chunk, unless a sync
//            follows)
//   0xF5 n   a half period of n + 1 samples (timing damage)
//   0xF6     a new chunk: leader of 360 periods (enough for the second
//            reader to read it again when it is damaged), sync, 0x00 0x6A
//   0xF7     a tail of 20 leader periods and 2000 samples of silence
//   0xF8 b   the byte b, also one of these codes
//   other    that byte as eight bit periods
// (fuzz_tape_decoder_wav adds codes of its own, 0xF9 ... 0xFC.) The signal
// starts with a chunk and ends with a short tail.
//
// The signal is known as it is built: each chunk's sync, where each of its
// bit periods begins up to the first that is no period (two half periods
// of 0xF5 that start low or make fewer than 7 or more than 13 samples, or
// a chunk written upside down after an odd number of them), and its bits
// up to the first period other than 4 + 4 or 6 + 6 samples. Every block of
// every file that either reader shows without a mark must then be the
// block that the signal carried at its place (block k of a data chunk at
// its byte 1 + 259 k after the count, the count that written), and every
// block the second reader recovered must begin where that block was
// written. Places are samples of the script's signal (24000 Hz); a
// PlaceMap turns the readers' times and samples into them.
#ifndef TAMROVEX_FUZZ_TAPECODEC_TAPEDECODERFUZZ_HPP
#define TAMROVEX_FUZZ_TAPECODEC_TAPEDECODERFUZZ_HPP

#include "fuzz/tape/TapeFuzzCommon.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeRescueReader.hpp"
#include "tapecodec/TapeTrace.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

namespace TapeDecoderFuzz {

  // The script's signal rate: the native tape's.
  const long scriptRate = 24000L;

  using TapeFuzz::tempFileName;

  inline void check(bool ok)
  {
    if (!ok)
      std::abort();
  }

  // A chunk as the signal carries it: where its sync ends (its first bit
  // begins), and its bit periods from the count byte on, each with the
  // sample where it begins, up to the first that is no period; the values
  // of the first cleanBits of them are certain. Closed by tone, a tail or
  // another chunk.
  struct WrittenChunk {
    uint64_t syncEnd = 0;
    std::vector<uint8_t> bits;
    std::vector<uint64_t> bitStarts;
    size_t cleanBits = SIZE_MAX;
    bool isRegular = true;
    bool isOpen = true;

    // Byte i from the count on, or -1 where the signal did not carry it
    // cleanly.
    int byteAt(size_t i) const
    {
      if (8 * i + 8 > std::min(bits.size(), cleanBits))
        return -1;
      int v = 0;
      for (size_t k = 0; k < 8; k++)
        v |= bits[8 * i + k] << k;
      return v;
    }
  };

  struct Signal {
    std::vector<uint8_t> levels;
    uint8_t level = 1;
    std::vector<WrittenChunk> chunks;
    // A half period of 0xF5 waiting for the second half of its period.
    bool isHalfPending = false;
    size_t pendingLength = 0;
    uint64_t pendingStart = 0;

    void half(size_t n)
    {
      levels.insert(levels.end(), n, level);
      level ^= 1;
    }
    void period(size_t n)
    {
      half(n / 2);
      half(n - n / 2);
    }
    WrittenChunk *openChunk()
    {
      if (chunks.empty() || !chunks.back().isOpen || !chunks.back().isRegular)
        return nullptr;
      return &chunks.back();
    }
    void irregular()
    {
      if (!chunks.empty())
        chunks.back().isRegular = false;
    }
    void bit(int b)
    {
      if (isHalfPending || level != 1)
        irregular();
      isHalfPending = false;
      WrittenChunk *c = openChunk();
      if (c) {
        c->bitStarts.push_back(levels.size());
        c->bits.push_back(uint8_t(b));
      }
      period(b ? 8 : 12);
    }
    // A half period of the script: two of them make a bit when they have
    // the writer's shape.
    void scriptHalf(size_t n)
    {
      if (!isHalfPending) {
        isHalfPending = (level == 1);
        if (!isHalfPending)
          irregular();
        pendingLength = n;
        pendingStart = levels.size();
      }
      else {
        isHalfPending = false;
        WrittenChunk *c = openChunk();
        size_t length = pendingLength + n;
        if (length < 7 || length > 13) {
          irregular();
        }
        else if (c) {
          if (!((pendingLength == 4 || pendingLength == 6)
                && n == pendingLength))
            c->cleanBits = std::min(c->cleanBits, c->bits.size());
          c->bitStarts.push_back(pendingStart);
          c->bits.push_back(uint8_t(length <= 10));
        }
      }
      half(n);
    }
    void byte(unsigned v)
    {
      for (int i = 0; i < 8; i++)
        bit((v >> i) & 1);
    }
    void closeChunk()
    {
      if (isHalfPending)
        irregular();
      isHalfPending = false;
      if (!chunks.empty())
        chunks.back().isOpen = false;
    }
    void chunkStart()
    {
      closeChunk();
      // After an odd number of script half periods the chunk is written
      // upside down.
      bool isUpright = (level == 1);
      for (int i = 0; i < 360; i++)
        period(10);
      period(16);
      uint64_t syncEnd = levels.size();
      byte(0x00);
      byte(0x6A);
      chunks.emplace_back();
      chunks.back().syncEnd = syncEnd;
      chunks.back().isRegular = isUpright;
    }
    void leader()
    {
      closeChunk();
      for (int k = 0; k < 1500; k++)
        period(10);
    }
    void tail()
    {
      closeChunk();
      for (int k = 0; k < 20; k++)
        period(10);
      levels.insert(levels.end(), 2000, 0);
    }
    // Half periods of the signal (runs of one level).
    size_t halfPeriods() const
    {
      size_t n = (levels.empty() ? 0 : 1);
      for (size_t i = 1; i < levels.size(); i++)
        n += (levels[i] != levels[i - 1]);
      return n;
    }
  };

  // Runs the script codes common to both targets from data[i] on; returns
  // false for a code it does not know (left to the caller) and otherwise
  // moves i past the code's operand.
  inline bool runCommonCode(Signal& s, const uint8_t *data, size_t size,
                            size_t& i)
  {
    uint8_t c = data[i];
    if (c == 0xF4)
      s.leader();
    else if (c == 0xF5 && i + 1 < size)
      s.scriptHalf(size_t(data[++i]) + 1);
    else if (c == 0xF6)
      s.chunkStart();
    else if (c == 0xF7)
      s.tail();
    else if (c == 0xF8 && i + 1 < size)
      s.byte(data[++i]);
    else if (c < 0xF9 || c > 0xFC)
      s.byte(c);
    else
      return false;
    return true;
  }

  // The end of every signal: the last chunk closed, a short tail.
  inline void finish(Signal& s)
  {
    s.closeChunk();
    for (int i = 0; i < 20; i++)
      s.period(10);
  }

  // Where the readers' places lie in the script's signal. For the native
  // tape its samples are the script's; a resampled signal gives its own
  // place for each (see fuzz_tape_decoder_wav).
  class PlaceMap {
   public:
    explicit PlaceMap(const Tamrovex::TapeSignalClock& clock_)
      : clock(clock_)
    {
    }
    virtual ~PlaceMap()
    {
    }
    // The place of a time in the image (as TapeFile's positions give it).
    virtual uint64_t ofImageSeconds(double t) const
    {
      return uint64_t(std::llround(t * double(clock.sampleRate)));
    }
    // The place of a sample of the decoder's signal (as the trace and the
    // second reader give them).
    virtual uint64_t ofSignalSample(uint64_t sample) const
    {
      return sample;
    }

   protected:
    Tamrovex::TapeSignalClock clock;
  };

  // Counts the samples it sees, which must come in order.
  class CountingObserver : public Tamrovex::TapeSampleObserver {
   public:
    // isLevels: the values are the levels (an image other than a sound
    // file); otherwise a level is 1 for a value that rounds to 0 or more.
    explicit CountingObserver(bool isLevels_)
      : isLevels(isLevels_)
    {
    }
    uint64_t seen = 0;
    uint64_t end = 0;
    // Runs of one level the decoder saw.
    size_t halfPeriods = 0;
    void takeSamples(uint64_t first, const float *values, const uint8_t *levels,
                     size_t n) override
    {
      check(first == seen && n > 0 && end == 0);
      for (size_t i = 0; i < n; i++) {
        check(levels[i] <= 1);
        if (isLevels)
          check(values[i] == float(levels[i]));
        else
          check(levels[i] == (roundsToZeroOrMore(values[i]) ? 1 : 0));
        halfPeriods += (seen + i == 0 || levels[i] != last);
        last = levels[i];
      }
      seen += n;
    }
    void endSignal(uint64_t endSample) override
    {
      end = endSample;
    }

   private:
    bool isLevels;
    uint8_t last = 0;

    // As the sound file reader rounds a filtered value to 16 bits.
    static bool roundsToZeroOrMore(float y)
    {
      y = (y < 1000000.0f ? (y > -1000000.0f ? y : -1000000.0f) : 1000000.0f);
      return int32_t(y < 0.0f ? (y - 0.5f) : (y + 0.5f)) >= 0;
    }
  };

  inline void checkTrace(const Tamrovex::TapeDecoderTrace& t,
                         uint64_t signalEnd)
  {
    check(t.getSignalEnd() == signalEnd);
    uint64_t previousEnd = 0;
    size_t periods = 0;
    size_t blocks = 0;
    for (const Tamrovex::TapeTraceChunk& c : t.getChunks()) {
      check(c.searchStart >= previousEnd && c.syncStart < c.syncEnd);
      check(c.leader.startSample <= c.leader.endSample);
      check(c.leader.endSample <= c.syncEnd && c.syncEnd <= c.endSample);
      check(c.endSample <= signalEnd);
      check(c.firstPeriod == periods && c.firstBlock == blocks);
      check(c.periodCount >= 16);
      size_t end = c.firstPeriod + c.periodCount;
      check(c.failurePeriod >= c.firstPeriod && c.failurePeriod <= end);
      check((c.failure == Tamrovex::TapeChunkFailure::none) == (c.result == 0));
      check(t.getPeriodStart(c.firstPeriod) == c.syncEnd);
      check(t.getPeriodStart(end - 1) + t.getPeriodLength(end - 1)
            <= c.endSample);
      check(t.getByte(c.firstPeriod + 8) == 0x6A);
      for (size_t b = c.firstBlock; b < c.firstBlock + c.blockCount; b++) {
        const Tamrovex::TapeTraceBlock& k = t.getBlocks()[b];
        check(k.startSample >= c.syncEnd && k.endSample <= c.endSample);
        check(k.firstPeriod >= c.firstPeriod && k.firstPeriod < end);
        check(t.getPeriodStart(k.firstPeriod) == k.startSample);
        check(k.bytesStored <= 256);
      }
      periods = end;
      blocks += c.blockCount;
      previousEnd = c.endSample;
    }
    check(periods == t.getPeriodCount() && blocks == t.getBlocks().size());
    for (const Tamrovex::TapeTraceLeader& l : t.getLostLeaders())
      check(l.startSample < l.endSample && l.endSample <= signalEnd);
  }

  // Well-formed files, and no more data than the signal can carry: every
  // data byte took eight periods, two half periods each (any periods: the
  // leader can read as bits when a garbled chunk was measured on bits).
  inline void checkFiles(Tamrovex::TapeFiles& files, size_t halfPeriods)
  {
    size_t total = 0;
    for (int i = 0; i < files.getFileCount(); i++) {
      const Tamrovex::TapeFile *t = files.getFile(i);
      check(!t->fileData.empty());
      total += t->fileData.size();
      check(t->fileName.size() <= 28);
      for (char ch : t->fileName)
        check((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.'
              || ch == '-' || ch == '_');
      check(t->headerFlags == 0x00 || t->headerFlags == 0xFF);
      check(!(t->isComplete && t->hasErrors));
    }
    check(total * 16 <= halfPeriods);
  }

  // How far a reader may place a sync or a block from where it was written
  // (samples): a period is 8 ... 16 of them, chunks lie 360 leader periods
  // apart, a block at least 2072 periods long.
  const uint64_t placeTolerance = 24;

  inline bool isNear(uint64_t a, uint64_t b)
  {
    return (a > b ? a - b : b - a) <= placeTolerance;
  }

  inline const WrittenChunk *writtenAt(const Signal& s, uint64_t sample)
  {
    for (const WrittenChunk& c : s.chunks) {
      if (isNear(c.syncEnd, sample))
        return &c;
    }
    return nullptr;
  }

  // Whether bytes first ... first + n - 1 from the count on were carried
  // cleanly.
  inline bool isClean(const WrittenChunk& w, size_t first, size_t n)
  {
    return (first + n) * 8 <= std::min(w.bits.size(), w.cleanBits);
  }

  // Whether the periods of those bytes all lie where they were written.
  inline bool isPlaced(const WrittenChunk& w, size_t first, size_t n)
  {
    return (first + n) * 8 <= w.bits.size();
  }

  // A block read as data, length n, at block place k of w, against what was
  // written there: its length byte, its bytes and its CRC's place all
  // carried cleanly, and the same bytes.
  inline void checkBlock(const WrittenChunk& w, size_t k, const uint8_t *data,
                         size_t n)
  {
    size_t at = 1 + 259 * k;
    if (!isClean(w, at, n + 3))
      return;
    check(w.byteAt(at) == int(n & 0xFF));
    for (size_t i = 0; i < n; i++)
      check(w.byteAt(at + 1 + i) == data[i]);
  }

  // The data of a chunk shown good at a place: n bytes in blocks of 256.
  inline void checkDataChunk(const Signal& s, uint64_t place,
                             const uint8_t *data, size_t n)
  {
    const WrittenChunk *w = writtenAt(s, place);
    if (!w)
      return;  // a sync the script did not write as one
    size_t blocks = (n + 255) / 256;
    if (isClean(*w, 0, 1))
      check(w->byteAt(0) == int(blocks));
    for (size_t k = 0; k < blocks; k++)
      checkBlock(*w, k, data + 256 * k, std::min<size_t>(256, n - 256 * k));
  }

  inline void checkHeaderChunk(const Signal& s, uint64_t place,
                               const Tamrovex::TapeFile& f)
  {
    const WrittenChunk *w = writtenAt(s, place);
    if (!w || !isClean(*w, 0, 4))
      return;
    check(w->byteAt(0) == 0xFF);
    size_t n = size_t(w->byteAt(1));
    if (n < 2 || !isClean(*w, 1, n + 3))
      return;
    check(n == size_t(w->byteAt(3)) + 2);
    check(f.headerFlags == (w->byteAt(2) == 0 ? 0x00 : 0xFF));
    std::string name;
    for (size_t i = 0; i + 2 < n && w->byteAt(4 + i) != 0; i++)
      name += char(w->byteAt(4 + i));
    Tamrovex::TapeFile expected;
    expected.setFileName(name);
    check(f.fileName == expected.fileName);
  }

  // Every file shown good holds, chunk by chunk, the blocks written there.
  inline void checkGoodFiles(const Signal& s, Tamrovex::TapeFiles& files,
                             const PlaceMap& places)
  {
    for (int i = 0; i < files.getFileCount(); i++) {
      const Tamrovex::TapeFile& f = *files.getFile(i);
      if (f.hasErrors || !f.isComplete || f.headerTime < 0.0)
        continue;
      checkHeaderChunk(s, places.ofImageSeconds(f.headerTime), f);
      for (size_t k = 0; k < f.dataChunkTimes.size(); k++) {
        size_t first = std::min(f.fileData.size(), 4096 * k);
        size_t n = std::min<size_t>(4096, f.fileData.size() - first);
        checkDataChunk(s, places.ofImageSeconds(f.dataChunkTimes[k]),
                       f.fileData.data() + first, n);
      }
    }
  }

  // Every block the second reader took lies where that block was written.
  inline void
  checkRecoveredPlaces(const Signal& s,
                       const std::vector<Tamrovex::TapeRescueSpan>& spans,
                       const PlaceMap& places)
  {
    for (const Tamrovex::TapeRescueSpan& span : spans) {
      if (!span.isAccepted)
        continue;
      const WrittenChunk *w =
          writtenAt(s, places.ofSignalSample(span.syncSample));
      if (!w)
        continue;
      size_t blocks = span.blocks.size();
      if (isClean(*w, 0, 1))
        check(w->byteAt(0) == (span.isHeader ? 0xFF : int(blocks)));
      for (size_t k = 0; k < blocks; k++) {
        size_t at = 1 + 259 * k;
        size_t n = std::min<size_t>(256, span.byteCount - 256 * k);
        if (isPlaced(*w, at, n + 3))
          check(isNear(places.ofSignalSample(span.blocks[k].firstSample),
                       w->bitStarts[8 * at]));
      }
    }
  }

  inline void checkSameFiles(Tamrovex::TapeFiles& a, Tamrovex::TapeFiles& b)
  {
    check(a.getFileCount() == b.getFileCount());
    for (int i = 0; i < a.getFileCount(); i++) {
      const Tamrovex::TapeFile *f = a.getFile(i);
      const Tamrovex::TapeFile *g = b.getFile(i);
      check(f->fileName == g->fileName && f->fileData == g->fileData);
      check(f->hasErrors == g->hasErrors && f->isComplete == g->isComplete);
      check(f->errorTime == g->errorTime && f->notes.size() == g->notes.size());
      check(!f->isRecovered && !g->isRecovered);
    }
  }

  // What the two reads of one image gave: the standard decoder's (with the
  // trace and a sample observer attached) and the second reader's.
  struct Reads {
    Tamrovex::TapeFiles standard;
    Tamrovex::TapeDecoderTrace trace;
    CountingObserver observer;
    Tamrovex::TapeFiles second;
    std::vector<Tamrovex::TapeRescueSpan> spans;
    explicit Reads(bool isLevels)
      : observer(isLevels)
    {
    }
  };

  // Reads the image at path twice; reading must never throw. Checks the
  // first read's observer and trace.
  inline void readTwice(const char *path, Reads& r)
  {
    Tamrovex::TapeReadHooks hooks;
    hooks.trace = &r.trace;
    hooks.sampleObserver = &r.observer;
    try {
      r.standard.readTapeImage(path, nullptr, 0, 600.0f, 3000.0f, &hooks);
    }
    catch (std::exception&) {
      check(false);
    }
    check(r.observer.end == r.observer.seen);
    checkTrace(r.trace, r.observer.end);
    r.second.setSecondReader(true);
    Tamrovex::TapeReadHooks secondHooks;
    secondHooks.rescueSpans = &r.spans;
    try {
      r.second.readTapeImage(path, nullptr, 0, 600.0f, 3000.0f, &secondHooks);
    }
    catch (std::exception&) {
      check(false);
    }
  }

  // The second reader within its caps of candidates and samples, and when
  // it recovered nothing the list exactly the standard decoder's.
  inline void checkSecondReader(Reads& r)
  {
    const Tamrovex::TapeRescueStats& st = r.second.getRescueStats();
    check(st.candidatesTried
          <= uint64_t(Tamrovex::TapeRescueReader::maxCandidatesPerBlock)
                 * st.damagedBlocksTried);
    check(st.chunksRecovered <= st.stretchesTried);
    check(st.samplesRead
          <= 2U * r.observer.end
                 + Tamrovex::TapeRescueReader::maxStretchSamples);
    if (st.chunksRecovered == 0U)
      checkSameFiles(r.standard, r.second);
  }

}  // namespace TapeDecoderFuzz

#endif  // TAMROVEX_FUZZ_TAPECODEC_TAPEDECODERFUZZ_HPP
