// Tape signal decoder and file assembly. The input is a script that is
// turned into an Enterprise tape signal, written as a headerless native tape
// (raw 1-bit samples) and read with TapeFiles::readTapeImage:
//   0xF4     1500 leader periods (tone without a chunk, unless a sync
//            follows)
//   0xF5 n   a half period of n + 1 samples (timing damage)
//   0xF6     a new chunk: leader of 360 periods (enough for the second
//            reader to read it again when it is damaged), sync, 0x00 0x6A
//   0xF7     a tail of 20 leader periods and 2000 samples of silence
//   0xF8 b   the byte b, also one of these codes
//   other    that byte as eight bit periods
// The signal starts with a chunk and ends with a short tail. Reading must
// never throw, and the list must hold only well-formed files, no more data
// than the signal can carry. The decoder's trace and sample observer are
// attached: every sample is seen once, and the trace's records lie in
// order within the signal and agree with each other. The image is then read
// again with the second reader: its files are as well-formed, it stays
// within its caps of candidates and samples, and when it recovered nothing
// the list is exactly the standard decoder's.
//
// The signal is known as it is built: each chunk's sync, where each of its
// bit periods begins up to the first that is no period (two half periods
// of 0xF5 that start low or make fewer than 7 or more than 13 samples, or
// a chunk written upside down after an odd number of them), and its bits
// up to the first period other than 4 + 4 or 6 + 6 samples. Every block of
// every file that either read shows without a mark must then be the block
// that the signal carried at its place (block k of a data chunk at its
// byte 1 + 259 k after the count, the count that written), and every block
// the second reader recovered must begin where that block was written.
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeRescueReader.hpp"
#include "tapecodec/TapeTrace.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

  const char *tempFileName()
  {
    static std::string name;
    if (name.empty()) {
      const char *dir = std::getenv("TMPDIR");
      name = std::string(dir && dir[0] ? dir : "/tmp") + "/tapedecfuzzXXXXXX";
      int fd = mkstemp(&name[0]);
      if (fd < 0)
        std::abort();
      close(fd);
      static std::string atExitName;
      atExitName = name;
      std::atexit([]() { std::remove(atExitName.c_str()); });
    }
    return name.c_str();
  }

  void check(bool ok)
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
  };

  // Counts the samples it sees, which must come in order.
  class CountingObserver : public Tamrovex::TapeSampleObserver {
   public:
    uint64_t seen = 0;
    uint64_t end = 0;
    void takeSamples(uint64_t first, const float *values, const uint8_t *levels,
                     size_t n) override
    {
      check(first == seen && n > 0 && end == 0);
      for (size_t i = 0; i < n; i++)
        check(values[i] == float(levels[i]) && levels[i] <= 1);
      seen += n;
    }
    void endSignal(uint64_t endSample) override
    {
      end = endSample;
    }
  };

  void checkTrace(const Tamrovex::TapeDecoderTrace& t, uint64_t signalEnd)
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
  void checkFiles(Tamrovex::TapeFiles& files, size_t halfPeriods)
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

  bool isNear(uint64_t a, uint64_t b)
  {
    return (a > b ? a - b : b - a) <= placeTolerance;
  }

  const WrittenChunk *writtenAt(const Signal& s, uint64_t sample)
  {
    for (const WrittenChunk& c : s.chunks) {
      if (isNear(c.syncEnd, sample))
        return &c;
    }
    return nullptr;
  }

  // Whether bytes first ... first + n - 1 from the count on were carried
  // cleanly.
  bool isClean(const WrittenChunk& w, size_t first, size_t n)
  {
    return (first + n) * 8 <= std::min(w.bits.size(), w.cleanBits);
  }

  // Whether the periods of those bytes all lie where they were written.
  bool isPlaced(const WrittenChunk& w, size_t first, size_t n)
  {
    return (first + n) * 8 <= w.bits.size();
  }

  // A block read as data, length n, at block place k of w, against what was
  // written there: its length byte, its bytes and its CRC's place all
  // carried cleanly, and the same bytes.
  void checkBlock(const WrittenChunk& w, size_t k, const uint8_t *data,
                  size_t n)
  {
    size_t at = 1 + 259 * k;
    if (!isClean(w, at, n + 3))
      return;
    check(w.byteAt(at) == int(n & 0xFF));
    for (size_t i = 0; i < n; i++)
      check(w.byteAt(at + 1 + i) == data[i]);
  }

  // The data of a chunk shown good at sample: n bytes in blocks of 256.
  void checkDataChunk(const Signal& s, uint64_t sample, const uint8_t *data,
                      size_t n)
  {
    const WrittenChunk *w = writtenAt(s, sample);
    if (!w)
      return;  // a sync the script did not write as one
    size_t blocks = (n + 255) / 256;
    if (isClean(*w, 0, 1))
      check(w->byteAt(0) == int(blocks));
    for (size_t k = 0; k < blocks; k++)
      checkBlock(*w, k, data + 256 * k, std::min<size_t>(256, n - 256 * k));
  }

  void checkHeaderChunk(const Signal& s, uint64_t sample,
                        const Tamrovex::TapeFile& f)
  {
    const WrittenChunk *w = writtenAt(s, sample);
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
  void checkGoodFiles(const Signal& s, Tamrovex::TapeFiles& files, long rate)
  {
    auto toSample = [rate](double t) {
      return uint64_t(std::llround(t * double(rate)));
    };
    for (int i = 0; i < files.getFileCount(); i++) {
      const Tamrovex::TapeFile& f = *files.getFile(i);
      if (f.hasErrors || !f.isComplete || f.headerTime < 0.0)
        continue;
      checkHeaderChunk(s, toSample(f.headerTime), f);
      for (size_t k = 0; k < f.dataChunkTimes.size(); k++) {
        size_t first = std::min(f.fileData.size(), 4096 * k);
        size_t n = std::min<size_t>(4096, f.fileData.size() - first);
        checkDataChunk(s, toSample(f.dataChunkTimes[k]),
                       f.fileData.data() + first, n);
      }
    }
  }

  // Every block the second reader took lies where that block was written.
  void checkRecoveredPlaces(const Signal& s,
                            const std::vector<Tamrovex::TapeRescueSpan>& spans)
  {
    for (const Tamrovex::TapeRescueSpan& span : spans) {
      if (!span.isAccepted)
        continue;
      const WrittenChunk *w = writtenAt(s, span.syncSample);
      if (!w)
        continue;
      size_t blocks = span.blocks.size();
      if (isClean(*w, 0, 1))
        check(w->byteAt(0) == (span.isHeader ? 0xFF : int(blocks)));
      for (size_t k = 0; k < blocks; k++) {
        size_t at = 1 + 259 * k;
        size_t n = std::min<size_t>(256, span.byteCount - 256 * k);
        if (isPlaced(*w, at, n + 3))
          check(isNear(span.blocks[k].firstSample, w->bitStarts[8 * at]));
      }
    }
  }

  void checkSameFiles(Tamrovex::TapeFiles& a, Tamrovex::TapeFiles& b)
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const size_t maxSamples = 2000000;
  Signal s;
  s.chunkStart();
  for (size_t i = 0; i < size && s.levels.size() < maxSamples; i++) {
    uint8_t c = data[i];
    if (c == 0xF4) {
      s.closeChunk();
      for (int k = 0; k < 1500; k++)
        s.period(10);
    }
    else if (c == 0xF5 && i + 1 < size)
      s.scriptHalf(size_t(data[++i]) + 1);
    else if (c == 0xF6)
      s.chunkStart();
    else if (c == 0xF7) {
      s.closeChunk();
      for (int k = 0; k < 20; k++)
        s.period(10);
      s.levels.insert(s.levels.end(), 2000, 0);
    }
    else if (c == 0xF8 && i + 1 < size)
      s.byte(data[++i]);
    else
      s.byte(c);
  }
  s.closeChunk();
  for (int i = 0; i < 20; i++)
    s.period(10);
  std::vector<uint8_t> packed((s.levels.size() + 7) / 8, 0);
  for (size_t i = 0; i < s.levels.size(); i++)
    if (s.levels[i])
      packed[i >> 3] |= uint8_t(0x80 >> (i & 7));
  std::FILE *f = std::fopen(tempFileName(), "wb");
  check(f != nullptr);
  check(std::fwrite(packed.data(), 1, packed.size(), f) == packed.size());
  std::fclose(f);

  Tamrovex::TapeFiles files;
  Tamrovex::TapeDecoderTrace trace;
  CountingObserver observer;
  Tamrovex::TapeReadHooks hooks;
  hooks.trace = &trace;
  hooks.sampleObserver = &observer;
  try {
    files.readTapeImage(tempFileName(), nullptr, 0, 600.0f, 3000.0f, &hooks);
  }
  catch (std::exception&) {
    check(false);
  }
  check(observer.end == observer.seen);
  checkTrace(trace, observer.end);
  size_t halfPeriods = 1;
  for (size_t i = 1; i < s.levels.size(); i++)
    halfPeriods += (s.levels[i] != s.levels[i - 1]);
  checkFiles(files, halfPeriods);
  const long rate = trace.getClock().sampleRate;
  checkGoodFiles(s, files, rate);

  Tamrovex::TapeFiles second;
  second.setSecondReader(true);
  std::vector<Tamrovex::TapeRescueSpan> spans;
  Tamrovex::TapeReadHooks secondHooks;
  secondHooks.rescueSpans = &spans;
  try {
    second.readTapeImage(tempFileName(), nullptr, 0, 600.0f, 3000.0f,
                         &secondHooks);
  }
  catch (std::exception&) {
    check(false);
  }
  checkFiles(second, halfPeriods);
  checkGoodFiles(s, second, rate);
  checkRecoveredPlaces(s, spans);
  const Tamrovex::TapeRescueStats& st = second.getRescueStats();
  check(st.candidatesTried
        <= uint64_t(Tamrovex::TapeRescueReader::maxCandidatesPerBlock)
               * st.damagedBlocksTried);
  check(st.chunksRecovered <= st.stretchesTried);
  check(st.samplesRead
        <= 2U * observer.end + Tamrovex::TapeRescueReader::maxStretchSamples);
  if (st.chunksRecovered == 0U)
    checkSameFiles(files, second);
  return 0;
}
