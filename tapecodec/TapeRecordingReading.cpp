#include "tapecodec/TapeRecordingReading.hpp"

#include "tapecodec/TapeBlockCombiner.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeFormat.hpp"
#include "tapecodec/TapeImageReader.hpp"
#include "tapecodec/TapeInput.hpp"
#include "tapecodec/TapeRescueReader.hpp"
#include "tapecodec/TapeSignal.hpp"
#include "tapecodec/TapeTrace.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Tamrovex {

  // Reading on stops at a half period this many reference periods long
  // (silence, the end of the chunk's tail).
  static const double maxHalfPeriodRatio = 4.0;
  // With its count unknown, a chunk ends where a length byte is tail tone:
  // all its periods within this of the reference.
  static const float tailTolerance = 0.1f;
  // Periods outside these ratios were not read in step: a half period of
  // noise split one (about 0.4 or less), or a lost edge joined two (2 or
  // more).
  static const float minInStepRatio = 0.45f;
  static const float maxInStepRatio = 1.9f;
  // Periods looked at to choose how half periods pair up.
  static const size_t phaseCheckPeriods = 128U;
  // The format (TapeFormat.hpp): sizes, the count byte, and the writer's
  // timing (doc/tape-signal.md, "Two data chunks too far apart").
  using TapeFormat::bitsPerByte;
  using TapeFormat::blockBytes;
  using TapeFormat::chunkBytes;
  using TapeFormat::headerCount;
  using TapeFormat::maxHeaderBytes;
  using TapeFormat::nominalLeaderPeriodSeconds;
  using TapeFormat::shortestFullChunkSamples;
  using TapeFormat::writerGapSamples;
  static const size_t firstBlockPeriod = 3U * bitsPerByte;  // after 00 6A count
  // Levels read from the signal at a time.
  static const size_t readBatchSamples = 4096U;
  static const int maxBlocks = TapeFormat::maxDataBlocks;
  static const double nominalSampleRate = double(TapeFormat::imageSampleRate);
  // A full chunk of as many 1s as 0s, in samples at the writer's rate.
  static const double typicalFullChunkSamples =
      double(TapeFormat::fullChunkBytes * bitsPerByte
             * TapeFormat::leaderPeriodSamples);
  // Periods next to a damaged stretch that tell nothing sure of their bits.
  static const size_t damageMarginPeriods = 32U;
  // How far the bits after a stretch that lost the step are looked for
  // around where its length puts them, in periods.
  static const long minAfterWindow = 16;
  static const long maxAfterWindow = 256;
  // Periods clearly in their windows that give a block's mean bit.
  static const size_t minMeanBitPeriods = 64U;
  // A note of bits after a chunk lies at that chunk's end.
  static const double sameEndSeconds = 0.05;

  // Whether a period's ratio (in float, as merging keeps them) lies in
  // its bit's window.
  static bool isInWindow(float r)
  {
    return isTapePeriodInWindow(classifyTapePeriod(r));
  }

  // The periods of one chunk from the byte 00 after its sync on, as ratios
  // to its reference period: those of the trace, then, for a chunk the
  // decoder stopped reading, those read on from the signal. Read on, the
  // half periods are kept, and the periods can be paired again from
  // another half period (setShift): noise or a dropout makes and swallows
  // half periods, and the blocks after it lie that many halves away.
  class ChunkPeriods {
   public:
    ChunkPeriods(const TapeDecoderTrace& trace, const TapeTraceChunk& c,
                 TapeSignalSource *source_)
      : source(source_),
        reference(c.referencePeriod),
        nextSample(0U),
        level(0),
        bufferUsed(0U),
        bufferFilled(0U),
        isStarted(false),
        shift(0)
    {
      for (size_t i = 0; i < c.periodCount; i++) {
        ratios.push_back(float(double(trace.getPeriodLength(c.firstPeriod + i))
                               / reference));
      }
      if (c.periodCount > 0U) {
        size_t last = c.firstPeriod + c.periodCount - 1U;
        nextSample = trace.getPeriodStart(last) + trace.getPeriodLength(last);
      }
      if (c.result == 0 || c.periodCount == 0U || !(reference > 0.0))
        source = nullptr;
    }

    // Period i's ratio; 0 when the signal gives none.
    float get(size_t i)
    {
      if (i < ratios.size())
        return ratios[i];
      int64_t h = 2 * int64_t(i - ratios.size()) + shift;
      if (h < 0)
        return 0.0f;
      while (size_t(h) + 1U >= halves.size() && source
             && halves.size()
                    < 2U * TapeRecordingReading::maxContinuedPeriods) {
        uint64_t n = 0U;
        if (!readHalf_(n)) {
          source = nullptr;
          break;
        }
        halves.push_back(uint32_t(n));
      }
      if (size_t(h) + 1U >= halves.size())
        return 0.0f;
      return float(double(halves[size_t(h)] + halves[size_t(h) + 1U])
                   / reference);
    }
    // Whether period i was read on from the signal, where a shift applies.
    bool isReadOn(size_t i) const
    {
      return i >= ratios.size();
    }
    int getShift() const
    {
      return shift;
    }
    void setShift(int s)
    {
      shift = s;
    }

   private:
    bool readLevel_(uint8_t& l)
    {
      if (bufferUsed >= bufferFilled) {
        bufferFilled = source->read(nullptr, buffer, sizeof(buffer));
        bufferUsed = 0U;
        if (bufferFilled == 0U)
          return false;
      }
      l = buffer[bufferUsed++];
      return true;
    }
    // As the decoder counts a half period: up to and including the first
    // sample of the other level.
    bool readHalf_(uint64_t& n)
    {
      if (!isStarted) {
        // The last sample the decoder read began the next half period.
        isStarted = true;
        source->seekSample(nextSample - 1U);
        if (!readLevel_(level))
          return false;
      }
      uint64_t cap = uint64_t(maxHalfPeriodRatio * reference) + 1U;
      n = 1U;
      uint8_t l = 0;
      while (readLevel_(l)) {
        if (l != level) {
          level = l;
          return true;
        }
        if (++n > cap)
          return false;
      }
      return false;
    }

    TapeSignalSource *source;
    double reference;
    uint64_t nextSample;
    uint8_t level;
    uint8_t buffer[readBatchSamples];
    size_t bufferUsed;
    size_t bufferFilled;
    bool isStarted;
    int shift;
    std::vector<float> ratios;
    std::vector<uint32_t> halves;
  };

  // The byte of periods first ... first + 7 as decided (-1 when the signal
  // gives fewer), and whether they all lay in their windows.
  static int readByte(ChunkPeriods& p, size_t first, bool& inWindow)
  {
    int v = 0;
    inWindow = true;
    for (size_t i = 0; i < bitsPerByte; i++) {
      float r = p.get(first + i);
      if (!(r > 0.0f))
        return -1;
      TapePeriodClass c = classifyTapePeriod(r);
      inWindow = inWindow && isTapePeriodInWindow(c);
      v |= tapePeriodBit(c) << i;
    }
    return v;
  }

  static bool isTailTone(ChunkPeriods& p, size_t first)
  {
    for (size_t i = 0; i < bitsPerByte; i++) {
      if (std::fabs(p.get(first + i) - 1.0f) > tailTolerance)
        return false;
    }
    return true;
  }

  // One block from period pos on; advances pos past it. False when the
  // signal ends before its length byte.
  static bool readBlock(ChunkPeriods& p, size_t& pos, bool mustBeFull,
                        TapeBlockReading& b)
  {
    bool ok = false;
    int lengthByte = readByte(p, pos, ok);
    if (lengthByte < 0)
      return false;
    // The place of a block before the last fixes its length, whatever its
    // length byte reads: the next blocks are found behind it.
    size_t n =
        (mustBeFull || lengthByte == 0 ? blockBytes : size_t(lengthByte));
    bool correct = ok && (!mustBeFull || lengthByte == 0);
    uint16_t crc = 0;
    size_t periods = (n + 3U) * bitsPerByte;
    for (size_t i = 0; i < n; i++) {
      int v = readByte(p, pos + (i + 1U) * bitsPerByte, ok);
      correct = correct && ok && v >= 0;
      if (v < 0)
        break;
      for (size_t k = 0; k < bitsPerByte; k++)
        crc = updateTapeCRC(crc, (v >> k) & 1);
      b.data.push_back(uint8_t(v));
    }
    if (correct) {
      bool okLow = false;
      bool okHigh = false;
      int lo = readByte(p, pos + (n + 1U) * bitsPerByte, okLow);
      int hi = readByte(p, pos + (n + 2U) * bitsPerByte, okHigh);
      correct = (okLow && okHigh && lo >= 0 && hi >= 0
                 && unsigned(lo + 256 * hi) == crc);
    }
    b.isCorrect = correct;
    if (!correct) {
      const size_t margin = TapeRecordingReading::marginPeriods;
      size_t from = (pos > margin ? pos - margin : 0U);
      b.ratiosFirst = pos - from;
      for (size_t i = from; i < pos + periods + margin; i++) {
        float r = p.get(i);
        if (!(r > 0.0f))
          break;
        b.ratios.push_back(r);
      }
      b.ratiosCount = std::min(periods, b.ratios.size() > b.ratiosFirst
                                            ? b.ratios.size() - b.ratiosFirst
                                            : size_t(0U));
    }
    pos += periods;
    return true;
  }

  // Whether a full block (length byte 00) reads correctly from period pos
  // on; stops at its first period out of window.
  static bool isFullBlockAt(ChunkPeriods& p, size_t pos)
  {
    bool ok = false;
    if (readByte(p, pos, ok) != 0 || !ok)
      return false;
    uint16_t crc = 0;
    for (size_t i = 0; i < blockBytes; i++) {
      int v = readByte(p, pos + (i + 1U) * bitsPerByte, ok);
      if (v < 0 || !ok)
        return false;
      for (size_t k = 0; k < bitsPerByte; k++)
        crc = updateTapeCRC(crc, (v >> k) & 1);
    }
    bool okLow = false;
    bool okHigh = false;
    int lo = readByte(p, pos + (blockBytes + 1U) * bitsPerByte, okLow);
    int hi = readByte(p, pos + (blockBytes + 2U) * bitsPerByte, okHigh);
    return (okLow && okHigh && unsigned(lo + 256 * hi) == crc);
  }

  // After a damaged block read on from the signal that shows a period out
  // of step, the pairing of half periods from which the next block at pos
  // reads as a correct full block, nearest first to the pairing that the
  // damaged stretch's timing gives (the current one moved by correction
  // half periods; doc/tape-signal.md, "Merging recordings"); the pairing
  // stays when none does. Returns whether a search was needed, and found
  // whether it found one.
  static bool findStep(ChunkPeriods& p, size_t pos, int correction, bool& found)
  {
    found = false;
    if (!p.isReadOn(pos) || isFullBlockAt(p, pos))
      return false;
    const int current = p.getShift();
    const int base = current + correction;
    for (int d = 0; d <= TapeRecordingReading::maxStepHalves && !found; d++) {
      for (int s : { base + d, base - d }) {
        if (s == current || (d == 0 && s != base))
          continue;  // tried already
        p.setShift(s);
        if (isFullBlockAt(p, pos)) {
          found = true;
          break;
        }
      }
    }
    if (!found)
      p.setShift(current);
    return true;
  }

  // Blocks read on past a damaged stretch lie as many half periods away as
  // the stretch made more or fewer than the signal had: the stretch's
  // periods, from its first period out of window to its last, against the
  // periods its length holds at the block's mean bit (from its periods
  // clearly in their windows; 1.0 when too few are). Twice the difference,
  // in half periods.
  static int stepCorrection(const TapeBlockReading& b)
  {
    const std::vector<float>& r = b.ratios;
    size_t first = b.ratiosFirst;
    size_t end = b.ratiosFirst + b.ratiosCount;
    size_t a = end;
    size_t z = end;
    for (size_t i = first; i < end; i++) {
      if (!isInWindow(r[i])) {
        a = std::min(a, i);
        z = i;
      }
    }
    if (a == end)
      return 0;
    double bitSum = 0.0;
    size_t bits = 0U;
    for (size_t i = first; i < end; i++) {
      if ((i < a || i > z) && isInWindow(r[i])) {
        bitSum += (r[i] <= 1.0f ? 0.8 : 1.2);
        bits++;
      }
    }
    const double meanBit =
        (bits >= minMeanBitPeriods ? bitSum / double(bits) : 1.0);
    double length = 0.0;
    for (size_t i = a; i <= z; i++)
      length += double(r[i]);
    double periods = double(z - a + 1U);
    return int(std::lround(2.0 * (periods - length / meanBit)));
  }

  // Periods out of their windows among the first phaseCheckPeriods from
  // pos on.
  static size_t outOfWindow(ChunkPeriods& p, size_t pos)
  {
    size_t n = 0U;
    for (size_t i = 0; i < phaseCheckPeriods; i++) {
      float r = p.get(pos + i);
      n += (r > 0.0f && isInWindow(r) ? 0U : 1U);
    }
    return n;
  }

  // Pairs the half periods read on after a damaged block the other way
  // when that puts clearly more of the next periods into their windows: a
  // half period made or swallowed pairs the low half of one period with
  // the high half of the next, which lies out of both windows wherever two
  // different bits meet. This tries no CRC.
  static void choosePhase(ChunkPeriods& p, size_t pos)
  {
    if (!p.isReadOn(pos))
      return;
    int base = p.getShift();
    size_t best = outOfWindow(p, pos);
    int bestShift = base;
    for (int s : { base - 1, base + 1 }) {
      p.setShift(s);
      size_t n = outOfWindow(p, pos);
      if (n * 2U < best) {
        best = n;
        bestShift = s;
      }
    }
    p.setShift(bestShift);
  }

  std::vector<int8_t> TapeBlockReading::sureBits() const
  {
    if (!isCorrect)
      return sure;
    std::vector<uint8_t> bytes{ uint8_t(data.size() & 0xFFU) };
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint16_t crc = 0;
    for (uint8_t v : data) {
      for (size_t k = 0; k < bitsPerByte; k++)
        crc = updateTapeCRC(crc, (v >> k) & 1);
    }
    bytes.push_back(uint8_t(crc & 0xFFU));
    bytes.push_back(uint8_t(crc >> 8));
    std::vector<int8_t> bits;
    for (uint8_t v : bytes) {
      for (size_t k = 0; k < bitsPerByte; k++)
        bits.push_back(int8_t((v >> k) & 1));
    }
    return bits;
  }

  // The bits a damaged block's reading is sure of (TapeBlockReading::
  // sure and sureAfter).
  static void findSureBits(TapeBlockReading& b)
  {
    std::vector<int8_t>& bits = b.sure;
    bits.assign(b.ratiosCount, int8_t(-1));
    if (!b.startsInStep)
      return;
    // Places relative to the block's first period, over the periods kept
    // around it too: damage just before or after the block bends its own
    // periods next to it.
    const long first = -long(b.ratiosFirst);
    const long end = long(b.ratios.size()) - long(b.ratiosFirst);
    long firstOut = end;
    long lastOut = first - 1;
    bool keepsStep = true;
    for (long i = first; i < end; i++) {
      float r = b.ratios[size_t(i - first)];
      if (!isInWindow(r)) {
        firstOut = std::min(firstOut, i);
        lastOut = i;
      }
      keepsStep = keepsStep && r >= minInStepRatio && r <= maxInStepRatio;
    }
    // A fade or the filter bends the periods next to the damage before any
    // of them leaves its window.
    const long m = long(damageMarginPeriods);
    if (!keepsStep && lastOut + m + 1 < long(b.ratiosCount))
      b.sureAfter.assign(b.ratiosCount, int8_t(-1));
    for (long i = 0; i < long(b.ratiosCount); i++) {
      int8_t bit =
          int8_t(TapeBlockCombiner::sureBit(b.ratios[size_t(i - first)]));
      if (i + m < firstOut || (keepsStep && i > lastOut + m))
        bits[size_t(i)] = bit;
      else if (!b.sureAfter.empty() && i > lastOut + m)
        b.sureAfter[size_t(i)] = bit;
    }
    // The estimate of the shift is off by as much as the damaged stretch's
    // bits may differ from the block's mean: a fifth of the periods its
    // length holds (those the reading made of it may be far fewer, or
    // more).
    double length = 0.0;
    for (long i = std::max(firstOut, first); i <= lastOut; i++)
      length += double(b.ratios[size_t(i - first)]);
    b.afterWindow = int(std::min(
        maxAfterWindow,
        std::max(minAfterWindow, long(length / 5.0) + minAfterWindow)));
  }

  // A chunk of the trace, read on from the signal where it was damaged.
  static TapeChunkReading readChunk(const TapeDecoderTrace& trace,
                                    const TapeTraceChunk& c,
                                    TapeSignalSource *source,
                                    TapeRecordingReading::Counts& counts)
  {
    TapeChunkReading r;
    r.isCorrect = (c.result == 0);
    r.imageSeconds = trace.getClock().imageSeconds(c.syncEnd);
    ChunkPeriods p(trace, c, source);
    bool ok = false;
    int count = readByte(p, 2U * bitsPerByte, ok);
    r.countAsRead = count;
    r.count = (ok && (count == headerCount || count <= maxBlocks) ? count : -1);
    r.isHeader = (count == headerCount);
    int blocks = maxBlocks;
    bool countKnown = true;
    if (r.isHeader)
      blocks = 1;
    else if (count >= 0 && count <= maxBlocks)
      blocks = count;
    else
      countKnown = false;
    size_t pos = firstBlockPeriod;
    // A half period made or swallowed in 00 6A or the count puts the first
    // block out of step too.
    bool lostStep = false;
    for (size_t i = 0; i < firstBlockPeriod; i++) {
      float ratio = p.get(i);
      lostStep = lostStep || ratio < minInStepRatio || ratio > maxInStepRatio;
    }
    bool afterDamage = false;
    // Half periods by which the stretch that lost the step moved the blocks
    // after it.
    int correction = 0;
    for (int i = 0; i < blocks; i++) {
      if (!countKnown && isTailTone(p, pos))
        break;
      bool searched = false;
      bool found = false;
      if (afterDamage)
        choosePhase(p, pos);
      if (lostStep && !r.isHeader)
        searched = findStep(p, pos, correction, found);
      counts.stepSearches += (searched ? 1UL : 0UL);
      counts.stepsFound += (found ? 1UL : 0UL);
      TapeBlockReading b;
      bool mustBeFull = (!r.isHeader && i < blocks - 1 && countKnown);
      if (!readBlock(p, pos, mustBeFull, b))
        break;
      b.stepSearchFailed = (searched && !found);
      b.startsInStep = (!lostStep || found);
      // A period far outside both windows: a half period made or
      // swallowed, and the blocks after it may lie out of step.
      if (b.isCorrect || found)
        lostStep = false;
      afterDamage = afterDamage || !b.isCorrect;
      bool lostHere = false;
      for (size_t k = 0; k < b.ratiosCount; k++) {
        float ratio = b.ratios[b.ratiosFirst + k];
        lostHere = lostHere || ratio < minInStepRatio || ratio > maxInStepRatio;
      }
      if (lostHere && !lostStep)
        correction = stepCorrection(b);
      // The periods after the damage lie half the correction further on.
      if (lostHere)
        b.afterShift = -stepCorrection(b) / 2;
      lostStep = lostStep || lostHere;
      r.blocks.push_back(std::move(b));
    }
    // A header chunk whose count byte was lost: one short block and tail.
    if (!countKnown && r.blocks.size() == 1U
        && r.blocks[0].data.size() <= maxHeaderBytes)
      r.isHeader = true;
    return r;
  }

  TapeRecordingReading::TapeRecordingReading(
      const TapeImage& image_, const TapeRecordingOptions& options_,
      ProgressReporter *progress)
    : image(image_),
      options(options_),
      read(false)
  {
    TapeDecoderTrace trace;
    TapeReadHooks hooks;
    hooks.trace = &trace;
    TapeImageReader reader(image);
    reader.setSecondReader(options.secondReader
                               && options.rescueCandidatesPerBlock > 0,
                           options.rescueCandidatesPerBlock);
    read = reader.read(progress, &hooks);
    if (!read)
      return;
    TapeFiles list;
    list.appendFiles(reader.takeFiles());
    readChunks_(trace);
    overlayGoodFiles_(list);
    chargeRescueCandidates_(reader.getRescueStats());
    keepLostData_(list, reader.getUnplacedNotes());
    for (TapeChunkReading& c : chunks) {
      for (TapeBlockReading& b : c.blocks) {
        if (!b.isCorrect)
          findSureBits(b);
      }
    }
    groupFiles_();
  }

  TapeRecordingReading::TapeRecordingReading(
      const std::string& fileName, const TapeRecordingOptions& options_,
      ProgressReporter *progress)
    : TapeRecordingReading(
        identifyTapeImage(fileName, TapeSoundOptions::filtered(
                                        options_.soundFileChannel,
                                        options_.minFreq, options_.maxFreq)),
        options_, progress)
  {
  }

  TapeRecordingReading::~TapeRecordingReading()
  {
  }

  bool TapeRecordingReading::wasRead() const
  {
    return read;
  }

  const std::vector<TapeFileReading>& TapeRecordingReading::getFiles() const
  {
    return files;
  }

  const TapeRecordingReading::Counts& TapeRecordingReading::getCounts() const
  {
    return counts;
  }

  const std::vector<TapeLostData>& TapeRecordingReading::getLostData() const
  {
    return lostData;
  }

  const std::string& TapeRecordingReading::getFileName() const
  {
    return image.path;
  }

  void TapeRecordingReading::keepLostNote_(const TapeFileNote& note)
  {
    if (!tapeNoteSaysDataLost(note.kind))
      return;
    if (note.kind == TapeNoteKind::bitsRunOn) {
      // The chunk that ran on: its blocks hold, its count does not.
      for (size_t i = 0; i < chunks.size(); i++) {
        if (chunkEnds[i] >= 0.0 && chunks[i].isCorrect
            && std::fabs(chunkEnds[i] - note.timeSeconds) <= sameEndSeconds) {
          chunks[i].isCorrect = false;
          chunks[i].isCountMisread = true;
          return;
        }
      }
    }
    TapeLostData d;
    d.imageSeconds = note.timeSeconds;
    d.kind = note.kind;
    d.text = note.text;
    lostData.push_back(d);
  }

  void TapeRecordingReading::keepLostData_(
      TapeFiles& list, const std::vector<TapeFileNote>& unplacedNotes)
  {
    for (int i = 0; i < list.getFileCount(); i++) {
      for (const TapeFileNote& note : list.getFile(i)->notes)
        keepLostNote_(note);
    }
    for (const TapeFileNote& note : unplacedNotes)
      keepLostNote_(note);
    std::stable_sort(lostData.begin(), lostData.end(),
                     [](const TapeLostData& a, const TapeLostData& b) {
                       return a.imageSeconds < b.imageSeconds;
                     });
  }

  void TapeRecordingReading::readChunks_(const TapeDecoderTrace& trace)
  {
    std::unique_ptr<TapeSignalSource> source;
    const TapeSignalClock& clock = trace.getClock();
    for (const TapeTraceChunk& c : trace.getChunks()) {
      // Noise imitates a sync and the byte 6A now and then; a damaged chunk
      // that no leader tone led to is such an imitation (as the file list
      // judges it), and reading it on would only read noise.
      if (c.result != 0
          && c.leader.periods < double(TapeInput::minLostLeaderPeriods))
        continue;
      if (c.result != 0 && !source) {
        source.reset(new TapeSignalSource(image));
      }
      chunks.push_back(readChunk(trace, c, source.get(), counts));
      chunkEnds.push_back(clock.imageSeconds(c.endSample));
      leaderPeriods.push_back(clock.sampleRate > 0L
                                  ? c.leader.periodSamples
                                        / double(clock.sampleRate)
                                  : 0.0);
    }
  }

  // The decoder and the second reader place the sync of one chunk this
  // close together (they read the same edges); two chunks lie a gap of
  // leader tone apart, over 2 s.
  static const double sameChunkSeconds = 0.5;

  // The chunk whose sync lies within sameChunkSeconds of t, or chunks.size().
  static size_t chunkNear(const std::vector<TapeChunkReading>& chunks, double t)
  {
    for (size_t i = 0; i < chunks.size(); i++) {
      if (std::fabs(chunks[i].imageSeconds - t) <= sameChunkSeconds)
        return i;
    }
    return chunks.size();
  }

  static void setCorrect(TapeChunkReading& c, int count,
                         std::vector<std::vector<uint8_t>> blocks)
  {
    c.isCorrect = true;
    c.isHeader = (count == headerCount);
    c.count = count;
    c.countAsRead = count;
    c.blocks.clear();
    for (std::vector<uint8_t>& data : blocks) {
      TapeBlockReading b;
      b.isCorrect = true;
      b.data.swap(data);
      c.blocks.push_back(std::move(b));
    }
  }

  // The blocks of data chunk k of a file.
  static std::vector<std::vector<uint8_t>> chunkBlocks(const TapeFile& f,
                                                       size_t k)
  {
    size_t first = k * chunkBytes;
    size_t end = std::min(f.fileData.size(), first + chunkBytes);
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t b = first; b < end; b += blockBytes) {
      blocks.emplace_back(f.fileData.begin() + std::ptrdiff_t(b),
                          f.fileData.begin()
                              + std::ptrdiff_t(std::min(end, b + blockBytes)));
    }
    return blocks;
  }

  // The chunk at image time t, made correct with blocks. The second reader
  // may have found it where the trace holds none (leader tone without a
  // chunk): it is then added in signal order. Where a chunk that the
  // decoder read as damaged ends is unknown once it is correct.
  size_t
  TapeRecordingReading::placeCorrect_(double t, int count,
                                      std::vector<std::vector<uint8_t>> blocks)
  {
    size_t i = chunkNear(chunks, t);
    if (i == chunks.size()) {
      i = 0U;
      while (i < chunks.size() && chunks[i].imageSeconds < t)
        i++;
      TapeChunkReading c;
      c.imageSeconds = t;
      chunks.insert(chunks.begin() + std::ptrdiff_t(i), std::move(c));
      chunkEnds.insert(chunkEnds.begin() + std::ptrdiff_t(i), -1.0);
      double leader = nominalLeaderPeriodSeconds;
      if (i > 0U)
        leader = leaderPeriods[i - 1U];
      else if (i < leaderPeriods.size())
        leader = leaderPeriods[i];
      leaderPeriods.insert(leaderPeriods.begin() + std::ptrdiff_t(i), leader);
    }
    if (!chunks[i].isCorrect) {
      setCorrect(chunks[i], count, std::move(blocks));
      chunkEnds[i] = -1.0;
    }
    return i;
  }

  void TapeRecordingReading::overlayGoodFiles_(TapeFiles& list)
  {
    for (int i = 0; i < list.getFileCount(); i++) {
      const TapeFile& f = *(list.getFile(i));
      if (f.hasErrors || !f.isComplete || f.headerTime < 0.0)
        continue;
      std::vector<uint8_t> header{ f.headerFlags, uint8_t(f.fileName.size()) };
      header.insert(header.end(), f.fileName.begin(), f.fileName.end());
      std::vector<double> placed{ f.headerTime };
      placeCorrect_(f.headerTime, headerCount, { header });
      for (size_t k = 0; k < f.dataChunkTimes.size(); k++) {
        std::vector<std::vector<uint8_t>> blocks(chunkBlocks(f, k));
        int count = int(blocks.size());
        placeCorrect_(f.dataChunkTimes[k], count, std::move(blocks));
        placed.push_back(f.dataChunkTimes[k]);
      }
      // Between its header and its last chunk a good file holds only its
      // own chunks: a damaged chunk there that the file list did not take
      // (read again elsewhere, or noise) is dropped.
      double last = placed.back() + sameChunkSeconds;
      for (size_t c = chunks.size(); c-- > 0U;) {
        double t = chunks[c].imageSeconds;
        bool isOwn = false;
        for (double p : placed)
          isOwn = isOwn || std::fabs(t - p) <= sameChunkSeconds;
        if (!isOwn && t > f.headerTime && t < last) {
          chunks.erase(chunks.begin() + std::ptrdiff_t(c));
          chunkEnds.erase(chunkEnds.begin() + std::ptrdiff_t(c));
          leaderPeriods.erase(leaderPeriods.begin() + std::ptrdiff_t(c));
        }
      }
    }
  }

  // The second reader counts its candidates per image, each block at most
  // maxCandidatesPerBlock and every block it counted at least once, so no
  // block can have had more than candidates - blocks + 1. Blocks that the
  // file list now reads correctly need no combination; every other one is
  // charged that much, since the second reader may have read it.
  void TapeRecordingReading::chargeRescueCandidates_(const TapeRescueStats& s)
  {
    counts.rescueBlocks = (unsigned long) s.damagedBlocksTried;
    counts.rescueCandidates = (unsigned long) s.candidatesTried;
    counts.rescueAccepted = (unsigned long) s.blocksAccepted;
    if (s.candidatesTried == 0U || s.damagedBlocksTried == 0U)
      return;
    uint64_t most = s.candidatesTried - s.damagedBlocksTried + 1U;
    int charge = int(std::min<uint64_t>(
        most, uint64_t(std::max(0, options.rescueCandidatesPerBlock))));
    for (TapeChunkReading& c : chunks) {
      for (TapeBlockReading& b : c.blocks) {
        if (!b.isCorrect)
          b.rescueCandidates = charge;
      }
    }
  }

  // Data bytes of a chunk read correctly.
  static size_t dataBytes(const TapeChunkReading& c)
  {
    size_t n = 0U;
    for (const TapeBlockReading& b : c.blocks)
      n += b.data.size();
    return n;
  }

  // Whether a chunk ends its file: a correct one of fewer than 4096 bytes,
  // or a damaged one whose count byte was read as fewer than 16 blocks.
  static bool endsFile(const TapeChunkReading& c)
  {
    if (c.isCorrect)
      return dataBytes(c) < chunkBytes;
    return (c.count >= 0 && c.count < maxBlocks);
  }

  void TapeRecordingReading::groupFiles_()
  {
    bool isOpen = false;
    size_t previous = 0U;
    for (size_t i = 0; i < chunks.size(); i++) {
      TapeChunkReading& c = chunks[i];
      if (c.isHeader) {
        files.emplace_back();
        files.back().hasHeader = true;
        files.back().header = std::move(c);
        isOpen = true;
        previous = i;
        continue;
      }
      if (!isOpen) {
        files.emplace_back();
        isOpen = true;
      }
      else {
        // Chunks that went missing without a trace, from the writer's gap.
        double speed = std::max(leaderPeriods[i], leaderPeriods[previous])
                       / nominalLeaderPeriodSeconds;
        double gap = c.imageSeconds - chunkEnds[previous];
        double g0 = writerGapSamples / nominalSampleRate * speed;
        double limit = (writerGapSamples + shortestFullChunkSamples)
                       / nominalSampleRate * speed;
        // A damaged chunk ends where the decoder stopped reading it.
        bool endKnown =
            (chunks[previous].isCorrect && chunkEnds[previous] >= 0.0);
        if (c.imageSeconds >= 0.0 && endKnown && gap > limit) {
          double n = std::floor(
              (gap - g0)
                  / (typicalFullChunkSamples / nominalSampleRate * speed + g0)
              + 0.5);
          int lost = std::min(maxBlocks, std::max(1, int(n)));
          for (int k = 0; k < lost; k++) {
            TapeChunkReading l;
            l.isLost = true;
            files.back().chunks.push_back(l);
          }
        }
      }
      bool ends = endsFile(c);
      files.back().chunks.push_back(std::move(c));
      previous = i;
      if (ends)
        isOpen = false;
    }
  }

}  // namespace Tamrovex
