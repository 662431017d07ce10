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
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeRescueReader.hpp"
#include "tapecodec/TapeTrace.hpp"

#include <cstdint>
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

  struct Signal {
    std::vector<uint8_t> levels;
    uint8_t level = 1;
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
    void byte(unsigned v)
    {
      for (int i = 0; i < 8; i++)
        period((v >> i) & 1 ? 8 : 12);
    }
    void chunkStart()
    {
      for (int i = 0; i < 360; i++)
        period(10);
      period(16);
      byte(0x00);
      byte(0x6A);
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
      for (int k = 0; k < 1500; k++)
        s.period(10);
    }
    else if (c == 0xF5 && i + 1 < size)
      s.half(size_t(data[++i]) + 1);
    else if (c == 0xF6)
      s.chunkStart();
    else if (c == 0xF7) {
      for (int k = 0; k < 20; k++)
        s.period(10);
      s.levels.insert(s.levels.end(), 2000, 0);
    }
    else if (c == 0xF8 && i + 1 < size)
      s.byte(data[++i]);
    else
      s.byte(c);
  }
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

  Tamrovex::TapeFiles second;
  second.setSecondReader(true);
  try {
    second.readTapeImage(tempFileName(), nullptr, 0, 600.0f, 3000.0f);
  }
  catch (std::exception&) {
    check(false);
  }
  checkFiles(second, halfPeriods);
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
