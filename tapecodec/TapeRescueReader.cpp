// The second reader of the tape signal; how it decides is described in
// doc/tape-signal.md ("The second reader").

#include "tapecodec/TapeRescueReader.hpp"

#include "tapecodec/TapeBitMeasure.hpp"
#include "tapecodec/TapeBitTurner.hpp"
#include "tapecodec/TapeDeclicker.hpp"
#include "tapecodec/TapeFormat.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Tamrovex {

  // Period lengths as ratios to the leader period, as the writer makes them
  // (TapeFormat.hpp).
  using TapeFormat::bit0Ratio;
  using TapeFormat::bit1Ratio;
  // A period this much longer than the tone before it is a sync: at least
  // the decoder's TapeFormat::syncMinRatio.
  using TapeFormat::syncMinRatio;
  static const double syncMaxRatio = 2.0;
  // Tone: periods within 20 % of their running mean. A score rises by one
  // for each such period (up to 64) and falls by 8 for any other; a sync
  // counts only after a score of 24.
  static const double toneTolerance = 0.2;
  static const int toneMinScore = 24;
  static const int toneMaxScore = 64;
  static const int toneMissPenalty = 8;
  // Tone is taken up only within 35 % of the period expected for it.
  static const double expectedTolerance = 0.35;
  // The edge that ends a bit is looked for within 15 % of the bit's period
  // around where it is due, or within 35 % when there is none (a slip of
  // the timing); the level of the hysteresis, against the envelope, which
  // halves in one leader period.
  static const double edgeWindow = 0.15;
  static const double slipWindow = 0.35;
  static const double hysteresisLevel = 0.3;
  // How far the start of the next period moves from where it was due
  // towards the edge found.
  static const double phaseGain = 0.3;
  // With no edge in either window, an edge up to half a leader period
  // before the due place ends the period (samples lost in it).
  static const double earlyWindow = 0.5;
  // A period restoreExcess T longer than its bit, one of whose halves is as
  // much longer than the other, holds a bit more (restoreBit_); that bit is
  // given this doubt (a missing edge's).
  static const double restoreExcess = 0.25;
  static const float restoredDoubt = 2.0F;
  // Added to the residual doubt of a reading of a block whose next block
  // (or tail) fails in it: more than any doubt a bit has.
  static const float outOfStepDoubt = 4.0F;
  // The period reference stays within these ratios to the leader period
  // measured before the sync.
  static const double minReferenceRatio = 0.6;
  static const double maxReferenceRatio = 1.6;
  // The tail check after the last block: as the standard decoder's (see
  // doc/tape-signal.md, "Bits after the last block").
  static const int tailCheckPeriods = 16;
  static const double tailMinRatio = 0.5;
  static const double tailMaxRatio = 1.75;
  static const double tailMinMeanDeviation = 0.15;
  // The longest chunk in periods: 00 6A, the count and 16 blocks of 259
  // bytes, all of them 0 bits; read with a speed allowance of 25 %, and
  // 400 periods of its leader before the sync.
  static const double longestChunkPeriods =
      double(TapeFormat::fullChunkBytes * TapeFormat::bitsPerByte) * bit0Ratio;
  static const double speedAllowance = 1.25;
  static const double leadPeriods = 400.0;
  // Damaged chunks are read again only when this much tone led to them
  // (noise imitates a sync now and then).
  static const double minRescueTonePeriods = 300.0;
  // The sync of a damaged chunk is looked for up to this far after where
  // the standard decoder found one (a false sync within the tone ends the
  // tone early), and after lost tone up to this far after its end; the
  // sync of the chunk after lies at least that chunk's leader (about 2 s)
  // later.
  static const double syncSearchPeriods = 2400.0;
  static const double nominalLeaderSeconds =
      TapeFormat::nominalLeaderPeriodSeconds;
  static const size_t readBatchSamples = 4096U;
  static const int maxBlocks = TapeFormat::maxDataBlocks;
  using TapeFormat::blockBytes;
  using TapeFormat::headerCount;
  using TapeFormat::maxHeaderBytes;
  using TapeFormat::maxNameLength;
  using TapeFormat::minHeaderBytes;

  // How one reading of a stretch is made: which edges start a period (and
  // the sign of the period's shape), the signal seen through a moving
  // average of a quarter period or not, whether the hum is taken out first
  // (cancelHum_), and how fast the period reference follows the periods
  // just read. The strategies that take the hum out come after all that do
  // not: the stretch's values are changed in place for them.
  struct TapeRescueReader::Strategy {
    int polarity;
    bool isSmoothed;
    bool isHumCancelled;
    // A period one of whose halves runs long holds, besides its own bit, a
    // 1 that lost most of its samples: both are counted (restoreBit_).
    bool restoresLostBits;
    double loopGain;
  };

  // Seven strategies, so at most seven readings of any block.
  static const int strategyCount = 7;

  struct TapeRescueReader::Edges {
    std::vector<double> rising;
    std::vector<double> falling;
  };

  // Where a reading stands: the start of the next period, the period
  // reference, the leader period at the sync, and the next edge to look at.
  struct TapeRescueReader::Cursor {
    double position;
    double period;
    double leaderPeriod;
    size_t edge;
    // The edge that ended the bit before (a negative value: none found),
    // the next edge of the other direction to look at, and the running
    // mean of |evidence| / T (0 until the first bit).
    double lastEdge = -1.0;
    size_t middle = 0U;
    // A bit restored after the period just read, or -1.
    int restoredBit = -1;
    double meanEvidence = 0.0;
  };

  // The edges a reading follows: those that start its periods, and those of
  // the other direction, which split each period into its two halves.
  struct TapeRescueReader::Lanes {
    const std::vector<double>& starts;
    const std::vector<double>& middles;
  };

  // One reading of a chunk by one strategy. Its blocks lie one after the
  // other from the count byte on, each where the bits before it put it
  // (positions in samples of the stretch).
  struct TapeRescueReader::Reading {
    struct Block {
      std::vector<unsigned char> bytes;
      // Its CRC matches and its length byte fits its place.
      bool isCorrect;
      // It fits its place whatever its CRC (its length byte).
      bool fitsPlace;
      uint16_t storedCrc;
      // The doubt of each bit of its bytes and then of its CRC
      // (TapeBitMeasure::doubt).
      std::vector<float> doubts;
      double firstPosition;  // the start of its length byte
      double endPosition;    // one past its CRC
    };
    int strategy = 0;
    int count = -1;
    double syncPosition = 0.0;
    double leaderPeriod = 0.0;
    std::vector<Block> blocks;
    bool tailHolds = false;
    double endPosition = 0.0;
  };

  const TapeRescueReader::Strategy *TapeRescueReader::strategies_()
  {
    static const Strategy table[strategyCount] = {
      { 1, false, false, false, 0.1 },  { -1, false, false, false, 0.1 },
      { 1, false, false, true, 0.1 },   { 1, true, false, false, 0.05 },
      { -1, true, false, false, 0.05 }, { 1, false, true, false, 0.3 },
      { -1, false, true, false, 0.3 },
    };
    return table;
  }

  TapeRescueReader::TapeRescueReader(TapeSignalSource& source)
    : source_(source),
      stretchStart_(0U),
      candidateLimit_(maxCandidatesPerBlock),
      declicked_(nullptr),
      latestSync_(0.0)
  {
  }

  void TapeRescueReader::setCandidateLimit(int perBlock)
  {
    candidateLimit_ = std::max(1, std::min(perBlock, maxCandidatesPerBlock));
  }

  TapeRescueReader::~TapeRescueReader()
  {
  }

  const TapeRescueStats& TapeRescueReader::getStats() const
  {
    return stats_;
  }

  TapeRescueStats& TapeRescueReader::getStats()
  {
    return stats_;
  }

  bool TapeRescueReader::loadStretch_(uint64_t startSample, uint64_t endSample)
  {
    sums_.clear();
    if (endSample <= startSample)
      return false;
    uint64_t n = std::min(endSample - startSample, maxStretchSamples);
    if (declicked_)
      return loadDeclicked_(startSample, size_t(n));
    source_.seekSample(startSample);
    if (source_.getPosition() != startSample)
      return false;
    stretchStart_ = startSample;
    // A one-bit image gives levels 0 and 1: they become -1 and +1.
    bool isLevels = !source_.canSeek();
    buffer_.resize(readBatchSamples);
    sums_.reserve(size_t(n) + 1U);
    sums_.push_back(0.0);
    double sum = 0.0;
    while (sums_.size() <= n) {
      size_t want = size_t(std::min<uint64_t>(n + 1U - sums_.size(),
                                              uint64_t(readBatchSamples)));
      size_t got = source_.read(&(buffer_.front()), nullptr, want);
      for (size_t i = 0; i < got; i++) {
        double v = double(buffer_[i]);
        sum += (isLevels ? 2.0 * v - 1.0 : v);
        sums_.push_back(sum);
      }
      stats_.samplesRead += got;
      if (got < want)
        break;
    }
    return sums_.size() > 1U;
  }

  bool TapeRescueReader::loadDeclicked_(uint64_t startSample, size_t n)
  {
    stretchStart_ = startSample;
    // The stretch's values in the reader's buffer, whose memory stays from
    // stretch to stretch (a new one is new pages for the kernel to clear).
    std::vector<float>& values = buffer_;
    declicked_->read(startSample, n, values);
    sums_.reserve(values.size() + 1U);
    sums_.push_back(0.0);
    double sum = 0.0;
    for (float v : values) {
      sum += double(v);
      sums_.push_back(sum);
    }
    stats_.samplesRead += values.size();
    return sums_.size() > 1U;
  }

  void TapeRescueReader::setDeclickedSignal(TapeDeclickedSignal *signal)
  {
    declicked_ = signal;
  }

  void TapeRescueReader::cancelHum_(size_t width)
  {
    if (sums_.empty())
      return;
    const size_t n = sums_.size() - 1U;
    const size_t before = width / 2U;
    const size_t after = width - before;
    // The original sums of the last width + 1 places are kept in a ring:
    // the running mean needs them after their place has been rewritten.
    const size_t ringSize = width + 2U;
    const double first = sums_[0];
    std::vector<double> ring(ringSize, first);
    double previous = first;
    for (size_t k = 0; k < n; k++) {
      const double next = sums_[k + 1U];
      // The mean of the values [k - before, k + after), cut at the ends of
      // the stretch; the places from k + 1 on are not rewritten yet.
      const size_t lo = (k >= before ? k - before : 0U);
      const size_t hi = std::min(n, k + after);
      const double mean = (sums_[hi] - ring[lo % ringSize]) / double(hi - lo);
      ring[(k + 1U) % ringSize] = next;
      sums_[k + 1U] = sums_[k] + (next - previous) - mean;
      previous = next;
    }
  }

  void TapeRescueReader::findEdges_(size_t width, double expectedPeriod,
                                    Edges& edges) const
  {
    edges.rising.clear();
    edges.falling.clear();
    size_t n = sums_.size() - 1U;
    if (n <= width + 1U)
      return;
    const double w = double(width);
    const double decay = std::pow(0.5, 1.0 / std::max(expectedPeriod, 2.0));
    // A value stands for the samples it averages: its place is their
    // middle.
    const double offset = 0.5 * w;
    double env = 0.0;
    size_t warmUp = std::min(n - width, size_t(4.0 * expectedPeriod) + 1U);
    for (size_t k = 0; k < warmUp; k++)
      env = std::max(env, std::fabs((sums_[k + width] - sums_[k]) / w));
    int state = 0;
    double lastUp = -1.0;
    double lastDown = -1.0;
    double prev = (sums_[width] - sums_[0]) / w;
    for (size_t k = 1; k + width <= n; k++) {
      double v = (sums_[k + width] - sums_[k]) / w;
      env = std::max(std::fabs(v), env * decay);
      // Zero crossings interpolated between the two values around them.
      if (prev < 0.0 && v >= 0.0)
        lastUp = double(k - 1U) + prev / (prev - v) + offset;
      else if (prev >= 0.0 && v < 0.0)
        lastDown = double(k - 1U) + prev / (prev - v) + offset;
      double h = hysteresisLevel * env;
      if (state != 1 && v > h && lastUp >= 0.0) {
        if (state == -1)
          edges.rising.push_back(lastUp);
        state = 1;
      }
      else if (state != -1 && v < -h && lastDown >= 0.0) {
        if (state == 1)
          edges.falling.push_back(lastDown);
        state = -1;
      }
      prev = v;
    }
  }

  double TapeRescueReader::integralTo_(double x) const
  {
    size_t n = sums_.size() - 1U;
    if (!(x > 0.0))
      return 0.0;
    if (x >= double(n))
      return sums_[n];
    size_t k = size_t(x);
    return sums_[k] + (x - double(k)) * (sums_[k + 1U] - sums_[k]);
  }

  double TapeRescueReader::integral_(double a, double b) const
  {
    return integralTo_(b) - integralTo_(a);
  }

  int TapeRescueReader::readBit_(Cursor& c, const Strategy& s, const Lanes& l,
                                 uint16_t& crc,
                                 std::vector<float> *doubts) const
  {
    const double p = c.position;
    if (p + bit0Ratio * c.period + 1.0 > double(sums_.size() - 1U))
      return -1;
    if (c.restoredBit >= 0) {
      // The bit that lost its period: nothing of the signal is left to it.
      int bit = c.restoredBit;
      c.restoredBit = -1;
      if (doubts)
        doubts->push_back(restoredDoubt);
      crc = updateTapeCRC(crc, bit);
      return bit;
    }
    // The whole period against both shapes: over the 1.2 periods a 0
    // takes, a 1 is high, low, then high again (the next bit starts high),
    // a 0 high then low. The two differ only where one is high and the
    // other low: 0.4 ... 0.6 (a 1 low, a 0 high) and 0.8 ... 1.2 (a 1 high,
    // a 0 low); their difference there decides.
    const double t = c.period;
    double evidence = double(s.polarity)
                      * (integral_(p + 0.8 * t, p + 1.2 * t)
                         - integral_(p + 0.4 * t, p + 0.6 * t));
    int bit = (evidence >= 0.0 ? 1 : 0);
    const double start = (c.lastEdge >= 0.0 ? c.lastEdge : p);
    const double referencePeriod = c.period;
    const size_t best = followEdge_(c, s, l, bit ? bit1Ratio : bit0Ratio);
    TapeBitMeasure m;
    m.evidence = std::fabs(evidence) / t;
    m.meanEvidence = c.meanEvidence;
    m.referencePeriod = referencePeriod;
    m.bit = bit;
    if (best < l.starts.size()) {
      const double end = l.starts[best];
      m.period = end - start;
      while (c.middle < l.middles.size() && l.middles[c.middle] <= start)
        c.middle++;
      if (c.middle < l.middles.size() && l.middles[c.middle] < end)
        m.firstHalf = l.middles[c.middle] - start;
      if (s.restoresLostBits && restoreBit_(c, m, end)) {
        bit = m.bit;
        c.period = referencePeriod;
      }
    }
    if (doubts)
      doubts->push_back(m.doubt());
    // The strength of a clean bit at this level, for the next one's doubt.
    const double strength = std::fabs(evidence) / t;
    c.meanEvidence = (c.meanEvidence > 0.0
                          ? c.meanEvidence + 0.05 * (strength - c.meanEvidence)
                          : strength);
    crc = updateTapeCRC(crc, bit);
    return bit;
  }

  bool TapeRescueReader::restoreBit_(Cursor& c, TapeBitMeasure& m,
                                     double end) const
  {
    if (!(m.firstHalf > 0.0))
      return false;
    const double t = m.referencePeriod;
    const double h1 = m.firstHalf;
    const double h2 = m.period - h1;
    // What a 1 that lost most of its samples leaves after the filter: its
    // remains merged into the half of a neighbour of the same level, which
    // runs restoreExcess T longer than the other half of the period or
    // more. The other half tells the neighbour's bit, and the period must
    // exceed that bit's by as much. Its low half long: the neighbour came
    // first; its high half long: the lost 1 came first.
    const bool isLostSecond = (h2 - h1 >= restoreExcess * t);
    if (!isLostSecond && h1 - h2 < restoreExcess * t)
      return false;
    const double half = (isLostSecond ? h1 : h2);
    const int bit = (half < 0.5 * t ? 1 : 0);
    const double own = (bit ? bit1Ratio : bit0Ratio) * t;
    if (m.period < own + restoreExcess * t)
      return false;
    m.bit = (isLostSecond ? bit : 1);
    c.restoredBit = (isLostSecond ? 1 : bit);
    c.position = end;
    return true;
  }

  size_t TapeRescueReader::followEdge_(Cursor& c, const Strategy& s,
                                       const Lanes& l, double ratio) const
  {
    const std::vector<double>& e = l.starts;
    const double p = c.position;
    double due = p + ratio * c.period;
    const size_t first = c.edge;
    // The nearest edge within the narrow window; when there is none (a
    // slip of the timing, a dropout), within the wide one, so that the
    // reading finds its edges again.
    while (c.edge < e.size() && e[c.edge] < due - slipWindow * ratio * c.period)
      c.edge++;
    size_t best = e.size();
    for (double w : { edgeWindow, slipWindow }) {
      double window = w * ratio * c.period;
      double bestDistance = window;
      for (size_t i = c.edge; i < e.size() && e[i] <= due + window; i++) {
        double d = std::fabs(e[i] - due);
        if (d <= bestDistance) {
          bestDistance = d;
          best = i;
        }
      }
      if (best < e.size())
        break;
    }
    if (best < e.size()) {
      // The period just read moves the reference: speed is followed.
      double measured = (e[best] - p) / ratio;
      c.period += s.loopGain * (measured - c.period);
      c.period =
          std::min(std::max(c.period, minReferenceRatio * c.leaderPeriod),
                   maxReferenceRatio * c.leaderPeriod);
      // The next period starts between where it was due and the edge,
      // 0.3 of the way to the edge: the jitter that noise gives an edge is
      // damped.
      c.position = due + phaseGain * (e[best] - due);
      c.edge = best + 1U;
      c.lastEdge = e[best];
      return best;
    }
    // Samples lost within the period end it early, by up to half a
    // period: the next period starts at that edge, the bit still counted
    // once and the reference left as it is.
    size_t early = e.size();
    for (size_t i = first; i < e.size() && e[i] < due; i++) {
      if (e[i] >= due - earlyWindow * c.period && e[i] > p)
        early = i;
    }
    if (early < e.size()) {
      c.position = e[early];
      c.edge = early + 1U;
      c.lastEdge = e[early];
      return early;
    }
    c.position = due;  // no edge: the period as expected
    c.lastEdge = -1.0;
    return e.size();
  }

  int TapeRescueReader::readByte_(Cursor& c, const Strategy& s, const Lanes& l,
                                  uint16_t& crc,
                                  std::vector<float> *doubts) const
  {
    int value = 0;
    for (int i = 0; i < 8; i++) {
      int bit = readBit_(c, s, l, crc, doubts);
      if (bit < 0)
        return -1;
      value |= bit << i;
    }
    return value;
  }

  bool TapeRescueReader::tailHasBits_(const Cursor& c,
                                      const std::vector<double>& e) const
  {
    double start = c.position;
    size_t i = c.edge;
    while (i < e.size() && e[i] <= start + 0.3 * c.period)
      i++;
    double deviation = 0.0;
    for (int k = 0; k < tailCheckPeriods; k++, i++) {
      if (i >= e.size())
        return false;  // the signal ends: no bits
      double r = (e[i] - start) / c.period;
      if (r < tailMinRatio || r > tailMaxRatio)
        return false;  // silence or noise
      deviation += std::fabs(r - 1.0);
      start = e[i];
    }
    return deviation / double(tailCheckPeriods) >= tailMinMeanDeviation;
  }

  // Whether a block's length byte fits its place: 00 for a block before
  // the last of a data chunk, N + 2 bytes with N (its second byte) at most
  // 28 for a header block.
  static bool fitsPlace(int count, bool isFull, int lengthByte,
                        const std::vector<unsigned char>& bytes)
  {
    if (isFull)
      return lengthByte == 0;
    if (count != headerCount)
      return true;
    return (bytes.size() >= minHeaderBytes && bytes.size() <= maxHeaderBytes
            && bytes[1] <= maxNameLength
            && bytes.size() == size_t(bytes[1]) + 2U);
  }

  bool TapeRescueReader::readContents_(Cursor& c, const Strategy& s,
                                       const Lanes& l, Reading& r) const
  {
    uint16_t crc = 0;
    int count = readByte_(c, s, l, crc);
    if (count < 0 || (count > maxBlocks && count != headerCount))
      return false;
    r.count = count;
    int blockCount = (count == headerCount ? 1 : count);
    for (int k = 0; k < blockCount; k++) {
      Reading::Block b;
      b.firstPosition = c.position;
      int length = readByte_(c, s, l, crc);
      if (length < 0)
        return true;
      // A block before the last of a data chunk holds 256 bytes whatever
      // its length byte reads: the blocks after it lie at their own places
      // even when noise changed that byte, and a reading never takes a
      // stretch inside a block for the start of another.
      bool isFull = (count != headerCount && k + 1 < blockCount);
      size_t n = (isFull || length == 0 ? blockBytes : size_t(length));
      crc = 0;
      b.doubts.reserve((n + 2U) * 8U);
      for (size_t j = 0; j < n; j++) {
        int v = readByte_(c, s, l, crc, &b.doubts);
        if (v < 0)
          return true;
        b.bytes.push_back((unsigned char) v);
      }
      uint16_t computed = crc;
      int low = readByte_(c, s, l, crc, &b.doubts);
      int high = (low < 0 ? -1 : readByte_(c, s, l, crc, &b.doubts));
      if (high < 0)
        return true;
      b.storedCrc = uint16_t(low + 256 * high);
      b.fitsPlace = fitsPlace(count, isFull, length, b.bytes);
      b.isCorrect = (b.storedCrc == computed && b.fitsPlace);
      b.endPosition = c.position;
      r.blocks.push_back(std::move(b));
    }
    r.tailHolds = !tailHasBits_(c, l.starts);
    r.endPosition = c.position;
    return true;
  }

  bool TapeRescueReader::readWith_(const Strategy& s, const Lanes& l,
                                   double expectedPeriod, Reading& r) const
  {
    const std::vector<double>& e = l.starts;
    double mean = 0.0;
    int score = 0;
    for (size_t i = 0; i + 1U < e.size() && e[i + 1U] <= latestSync_; i++) {
      double d = e[i + 1U] - e[i];
      if (mean > 0.0 && std::fabs(d - mean) <= toneTolerance * mean) {
        score = std::min(score + 1, toneMaxScore);
        mean = 0.9 * mean + 0.1 * d;
        continue;
      }
      if (mean > 0.0 && score >= toneMinScore && d > syncMinRatio * mean
          && d < syncMaxRatio * mean) {
        Cursor c{ e[i + 1U], mean, mean, i + 2U, e[i + 1U] };
        uint16_t crc = 0;
        int first = readByte_(c, s, l, crc);
        int second = (first < 0 ? -1 : readByte_(c, s, l, crc));
        if (second < 0)
          return false;  // the stretch ends
        if (second == TapeFormat::syncSecondByte) {
          r.blocks.clear();
          r.count = -1;
          r.tailHolds = false;
          r.syncPosition = e[i + 1U];
          r.leaderPeriod = mean;
          if (readContents_(c, s, l, r))
            return true;
        }
        score = 0;
        mean = 0.0;
        continue;
      }
      score = std::max(score - toneMissPenalty, 0);
      if (score == 0) {
        bool plausible = (std::fabs(d - expectedPeriod)
                          <= expectedTolerance * expectedPeriod);
        mean = (plausible ? d : 0.0);
      }
    }
    return false;
  }

  bool TapeRescueReader::combine_(const std::vector<Reading>& readings,
                                  TapeRescuedChunk& chunk) const
  {
    // The count and the lengths are covered by no CRC, and a reading that
    // lost its step can read a real block where another lies: each block
    // is taken only where it meets the block before it in the signal.
    for (size_t i = 0; i < readings.size(); i++) {
      const double tolerance = placeTolerancePeriods * readings[i].leaderPeriod;
      bool seen = false;
      for (size_t j = 0; j < i && !seen; j++) {
        seen =
            (readings[j].count == readings[i].count
             && std::fabs(readings[j].syncPosition - readings[i].syncPosition)
                    <= tolerance);
      }
      if (seen)
        continue;
      // The readings of this chunk: the same count, and their syncs within
      // the tolerance (another sync is another chunk, or noise).
      std::vector<const Reading *> group;
      for (size_t j = i; j < readings.size(); j++) {
        if (readings[j].count == readings[i].count
            && std::fabs(readings[j].syncPosition - readings[i].syncPosition)
                   <= tolerance)
          group.push_back(&readings[j]);
      }
      if (placeBlocks_(group, tolerance, chunk))
        return true;
    }
    return false;
  }

  bool TapeRescueReader::placeBlocks_(const std::vector<const Reading *>& group,
                                      double tolerance,
                                      TapeRescuedChunk& chunk) const
  {
    const int count = group.front()->count;
    const size_t blockCount = size_t(count == headerCount ? 1 : count);
    std::vector<const Reading::Block *> taken;
    std::vector<int> strategy;
    // Block 0 of every reading lies 24 bits after that reading's sync, and
    // the syncs agree: it is at its place in each of them.
    double previousEnd = -1.0;
    for (size_t k = 0; k < blockCount; k++) {
      const Reading::Block *block = nullptr;
      int from = 0;
      for (const Reading *r : group) {
        if (k >= r->blocks.size() || !r->blocks[k].isCorrect)
          continue;
        const Reading::Block& b = r->blocks[k];
        if (k > 0U && std::fabs(b.firstPosition - previousEnd) > tolerance)
          continue;  // out of step: it lies at another block's place
        if (block && block->bytes != b.bytes)
          return false;  // two readings of one place that differ
        if (!block) {
          block = &b;
          from = r->strategy;
        }
      }
      if (!block)
        return false;
      taken.push_back(block);
      strategy.push_back(from);
      previousEnd = block->endPosition;
    }
    // The tail after the last block of a reading whose last block is the
    // one taken (at the same place): no bits, so the count was not read
    // short.
    const Reading *ending = nullptr;
    for (const Reading *r : group) {
      bool lastRead =
          (blockCount == 0U
           || (r->blocks.size() == blockCount && r->blocks.back().isCorrect
               && std::fabs(r->blocks.back().endPosition - previousEnd)
                      <= tolerance));
      if (lastRead && r->tailHolds) {
        ending = r;
        break;
      }
    }
    if (!ending)
      return false;
    chunk.isHeader = (count == headerCount);
    chunk.bytes.clear();
    chunk.blocks.clear();
    for (size_t k = 0; k < taken.size(); k++) {
      const Reading::Block& b = *taken[k];
      chunk.bytes.insert(chunk.bytes.end(), b.bytes.begin(), b.bytes.end());
      TapeRescueSpan::Block placed;
      placed.firstSample = toStretchSample_(b.firstPosition);
      placed.endSample = toStretchSample_(b.endPosition);
      placed.strategy = strategy[k];
      chunk.blocks.push_back(placed);
    }
    chunk.syncSample = toStretchSample_(ending->syncPosition);
    chunk.endSample = toStretchSample_(ending->endPosition);
    chunk.leaderPeriodSamples = ending->leaderPeriod;
    return true;
  }

  uint64_t TapeRescueReader::toStretchSample_(double position) const
  {
    return stretchStart_ + uint64_t(std::llround(std::max(position, 0.0)));
  }

  bool TapeRescueReader::turnBits_(std::vector<Reading>& readings,
                                   int *candidates, TapeRescuedChunk& chunk)
  {
    bool isTurned = false;
    // From the last block back: a reading whose next block holds (after
    // its own turned bits) kept the bit count through this one.
    for (size_t k = size_t(maxBlocks); k-- > 0U;) {
      // The readings of block k that failed only their CRC; none when some
      // reading holds it.
      std::vector<std::pair<float, Reading::Block *>> failed;
      bool isHeld = false;
      for (Reading& r : readings) {
        if (k >= r.blocks.size())
          continue;
        Reading::Block& b = r.blocks[k];
        isHeld = isHeld || b.isCorrect;
        // A reading that lost the bit count within the block reads none
        // after it: one whose next block (or tail) holds comes first.
        const bool isInStep =
            (k + 1U < r.blocks.size() ? r.blocks[k + 1U].isCorrect
                                      : r.tailHolds);
        if (!b.isCorrect && b.fitsPlace)
          failed.emplace_back(TapeBitTurner::residualDoubt(b.doubts)
                                  + (isInStep ? 0.0F : outOfStepDoubt),
                              &b);
      }
      if (isHeld)
        continue;
      // The reading whose doubt lies most within the bits turned first;
      // the earlier strategy on a tie.
      std::stable_sort(
          failed.begin(), failed.end(),
          [](const auto& x, const auto& y) { return x.first < y.first; });
      for (const auto& f : failed) {
        Reading::Block& b = *f.second;
        const int left = candidateLimit_ - candidates[k];
        if (left <= 0)
          break;
        bool isMatched = false;
        const int tried = TapeBitTurner::turn(b.bytes, b.storedCrc, b.doubts,
                                              left, isMatched);
        candidates[k] += tried;
        stats_.candidatesTried += uint64_t(tried);
        if (isMatched) {
          b.isCorrect = true;
          isTurned = true;
          stats_.blocksTurned++;
          break;
        }
      }
    }
    return isTurned && combine_(readings, chunk);
  }

  bool TapeRescueReader::readChunk(uint64_t startSample, uint64_t endSample,
                                   double expectedPeriodSamples,
                                   TapeRescuedChunk& chunk,
                                   uint64_t latestSyncSample)
  {
    stats_.stretchesTried++;
    if (!loadStretch_(startSample, endSample) || latestSyncSample < startSample)
      return false;
    latestSync_ = double(latestSyncSample - startSample);
    double expected = expectedPeriodSamples;
    if (!(expected > 0.0)) {
      expected = double(source_.getClock().sampleRate) * nominalLeaderSeconds;
    }
    if (!(expected >= 1.0))
      return false;
    Edges plain;
    Edges smoothed;
    bool haveSmoothed = false;
    findEdges_(1U, expected, plain);
    std::vector<Reading> readings;
    int candidates[maxBlocks] = {};
    bool accepted = false;
    const Strategy *table = strategies_();
    bool humCancelled = false;
    // Once the first block has had its candidates, no later reading can be
    // checked.
    for (int i = 0;
         i < strategyCount && !accepted && candidates[0] < candidateLimit_;
         i++) {
      const Strategy& s = table[i];
      if (s.isHumCancelled && !humCancelled) {
        // A centred mean over one leader period (an odd width) passes the
        // tone's periods nearly whole and the hum below them nearly not.
        cancelHum_(2U * size_t(expected / 2.0) + 1U);
        findEdges_(1U, expected, plain);
        haveSmoothed = false;
        humCancelled = true;
      }
      if (s.isSmoothed && !haveSmoothed) {
        size_t width = size_t(std::max(2.0, std::floor(expected / 4.0 + 0.5)));
        findEdges_(width, expected, smoothed);
        haveSmoothed = true;
      }
      const Edges& edges = (s.isSmoothed ? smoothed : plain);
      Reading r;
      r.strategy = i;
      const Lanes lanes{ (s.polarity > 0 ? edges.rising : edges.falling),
                         (s.polarity > 0 ? edges.falling : edges.rising) };
      if (!readWith_(s, lanes, expected, r))
        continue;
      // Each block reading checked against its CRC is a candidate; no
      // block gets more than candidateLimit_.
      size_t k = 0;
      while (k < r.blocks.size() && candidates[k] < candidateLimit_)
        candidates[k++]++;
      r.blocks.resize(k);
      stats_.candidatesTried += k;
      readings.push_back(std::move(r));
      accepted = combine_(readings, chunk);
    }
    if (!accepted)
      accepted = turnBits_(readings, candidates, chunk);
    for (int k = 0; k < maxBlocks; k++)
      stats_.damagedBlocksTried += (candidates[k] > 0);
    if (accepted) {
      stats_.chunksRecovered++;
      stats_.blocksAccepted +=
          (chunk.isHeader
               ? 1U
               : chunk.bytes.size() / 256U + (chunk.bytes.size() % 256U != 0U));
    }
    return accepted;
  }

  // ------------------------------------------------------------------------

  bool TapeChunkRecord::needsSecondReader() const
  {
    if (!lostLeaders.empty() || previousRanOn)
      return true;
    return (startTime >= 0.0 && result != 0
            && leaderTonePeriods >= minRescueTonePeriods);
  }

  TapeChunkRecord TapeChunkRecord::fromInput(const TapeInput& input, int result,
                                             const unsigned char *buf,
                                             unsigned long len, bool isHeader)
  {
    TapeChunkRecord r;
    r.result = result;
    r.isHeader = isHeader;
    r.length = len;
    size_t keep = size_t(len);
    if (isHeader && keep < 32U)
      keep = 32U;
    keep = std::min<size_t>(keep, 4096U);
    r.bytes.assign(buf, buf + keep);
    r.startTime = input.getChunkStartTime();
    r.endTime = input.getChunkEndTime();
    r.leaderPeriod = input.getChunkLeaderPeriod();
    r.leaderTonePeriods = input.getChunkLeaderTonePeriods();
    r.signalTime = input.getSignalTime();
    r.lostLeaders = input.getLostLeaders();
    r.lostSignals = input.getLostSignals();
    r.previousRanOn = input.previousChunkRanOn();
    return r;
  }

  namespace {

    // The second pass's plan over the records, with the positions in
    // samples.
    class RescuePass {
     public:
      RescuePass(std::vector<TapeChunkRecord>& records_,
                 TapeSignalSource& source_, ProgressReporter *progress_,
                 double rate_, std::vector<TapeRescueSpan> *spans_)
        : records(records_),
          source(source_),
          reader(source_),
          progress(progress_),
          rate(rate_),
          budget(0U),
          previousEnd(0U),
          spans(spans_)
      {
        double end = (records.empty() ? 0.0 : records.back().signalTime);
        budget = 2U * toSample(end) + TapeRescueReader::maxStretchSamples;
      }

      bool run();
      void setCandidateLimit(int perBlock)
      {
        reader.setCandidateLimit(perBlock);
      }
      void setDeclickedSignal(TapeDeclickedSignal *signal)
      {
        reader.setDeclickedSignal(signal);
      }
      const TapeRescueStats& getStats() const
      {
        return reader.getStats();
      }

     private:
      uint64_t toSample(double t) const
      {
        if (!(t > 0.0))
          return 0U;
        return uint64_t(std::llround(t * rate));
      }
      uint64_t chunkSamples(double period) const
      {
        return uint64_t((leadPeriods + longestChunkPeriods) * speedAllowance
                        * period);
      }
      // The period of a record's leader in samples, or the nominal one.
      double periodOf(const TapeChunkRecord& r) const
      {
        if (r.leaderPeriod > 0.0)
          return r.leaderPeriod * rate;
        return rate * nominalLeaderSeconds;
      }
      // Where the leader of record k begins, or of the first record from k
      // on that is not a stray sync (no limit past the records).
      uint64_t leaderStartOf(size_t k) const;
      // Where record k's sync is (no limit past the records): a chunk read
      // from a stretch must begin before the record that follows it.
      uint64_t syncOf(size_t k) const
      {
        if (k >= records.size() || records[k].startTime < 0.0)
          return ~uint64_t(0);
        return toSample(records[k].startTime);
      }
      bool cancelled() const
      {
        return progress && progress->isCancelRequested();
      }
      // Reads a chunk whose sync lies in [a, latestSync] from [a, b).
      bool tryStretch(uint64_t a, uint64_t b, uint64_t latestSync,
                      double period, TapeRescuedChunk& c);
      void takeChunk(TapeChunkRecord& r, const TapeRescuedChunk& c) const;

      std::vector<TapeChunkRecord>& records;
      TapeSignalSource& source;
      TapeRescueReader reader;
      ProgressReporter *progress;
      double rate;
      uint64_t budget;
      uint64_t previousEnd;
      std::vector<TapeRescueSpan> *spans;  // what was decided, or null
    };

    // A damaged record with hardly any tone before it and no bits running
    // on into it: a sync that noise or hum imitated within the signal of a
    // chunk (after a chunk it cannot read the standard decoder looks for
    // tone again, and finds such syncs in the chunk's bits). A stretch runs
    // over it, although the chunk read must begin before it; a chunk
    // recovered over it replaces it, with the tone it lost just before
    // (that too lies within the chunk).
    static bool isStraySync(const TapeChunkRecord& r)
    {
      return (r.startTime >= 0.0 && r.result != 0
              && r.leaderTonePeriods < minRescueTonePeriods
              && !r.previousRanOn);
    }

    // The stretches of signal without a chunk that lie before a chunk found
    // in front of the record that holds them go with that chunk, so that
    // the file assembly sees them in signal order.
    static void moveSignalsBefore(std::vector<TapeLostSignal>& from,
                                  double beforeTime,
                                  std::vector<TapeLostSignal>& to)
    {
      auto later = std::stable_partition(from.begin(), from.end(),
                                         [beforeTime](const TapeLostSignal& g) {
                                           return g.startTime < beforeTime;
                                         });
      to.insert(to.end(), from.begin(), later);
      from.erase(from.begin(), later);
    }

    uint64_t RescuePass::leaderStartOf(size_t k) const
    {
      while (k < records.size() && isStraySync(records[k]))
        k++;
      if (k >= records.size() || records[k].startTime < 0.0)
        return ~uint64_t(0);
      const TapeChunkRecord& r = records[k];
      double back = (r.leaderTonePeriods + 2.0) * periodOf(r);
      uint64_t sync = toSample(r.startTime);
      return (double(sync) > back ? sync - uint64_t(back) : 0U);
    }

    bool RescuePass::tryStretch(uint64_t a, uint64_t b, uint64_t latestSync,
                                double period, TapeRescuedChunk& c)
    {
      TapeRescueStats& stats = reader.getStats();
      // An image other than a sound file is played again from its start to
      // go back: its stretches are read only forwards.
      if (!source.canSeek())
        a = std::max(a, source.getPosition());
      if (b <= a)
        return false;
      uint64_t n = std::min(b - a, TapeRescueReader::maxStretchSamples);
      if (stats.samplesRead + n > budget) {
        stats.stretchesSkipped++;
        return false;
      }
      bool isRead = reader.readChunk(a, b, period, c, latestSync);
      if (spans) {
        TapeRescueSpan span;
        span.firstSample = a;
        span.endSample = std::min(b, a + n);
        spans->push_back(span);
      }
      return isRead;
    }

    void RescuePass::takeChunk(TapeChunkRecord& r,
                               const TapeRescuedChunk& c) const
    {
      r.result = 0;
      r.isHeader = c.isHeader;
      r.bytes = c.bytes;
      r.length = (unsigned long) c.bytes.size();
      // A header's name is terminated within the 32 bytes kept.
      if (c.isHeader)
        r.bytes.resize(32U, 0);
      if (r.startTime < 0.0)
        r.startTime = double(c.syncSample) / rate;
      if (!(r.leaderPeriod > 0.0))
        r.leaderPeriod = c.leaderPeriodSamples / rate;
      r.endTime = double(c.endSample) / rate;
      r.signalTime = r.endTime;
      r.isRecovered = true;
      // Called for the stretch just read: it decided for this chunk.
      if (spans && !spans->empty()) {
        TapeRescueSpan& span = spans->back();
        span.isAccepted = true;
        span.isHeader = c.isHeader;
        span.syncSample = c.syncSample;
        span.chunkEndSample = c.endSample;
        span.byteCount = c.bytes.size();
        span.blocks = c.blocks;
      }
    }

    bool RescuePass::run()
    {
      std::vector<TapeChunkRecord> out;
      for (size_t k = 0; k < records.size(); k++) {
        TapeChunkRecord& rec = records[k];
        // Tone that gave no chunk before this one: a chunk may follow it.
        std::vector<TapeLostLeader> kept;
        for (const TapeLostLeader& l : rec.lostLeaders) {
          if (cancelled())
            return false;
          double period = l.periodSeconds * rate;
          uint64_t toneEnd = toSample(l.endTime);
          uint64_t a = std::max(
              toSample(l.startTime),
              toneEnd - std::min(toneEnd, uint64_t(leadPeriods * period)));
          a = std::max(a, previousEnd);
          uint64_t b =
              std::min(toneEnd + chunkSamples(period), leaderStartOf(k));
          TapeRescuedChunk c;
          uint64_t latest =
              std::min(toneEnd + uint64_t(syncSearchPeriods * period),
                       syncOf(k) - std::min(syncOf(k), uint64_t(1)));
          if (!tryStretch(a, b, latest, period, c)) {
            kept.push_back(l);
            continue;
          }
          TapeChunkRecord found;
          found.lostLeaders.swap(kept);
          moveSignalsBefore(rec.lostSignals, double(c.syncSample) / rate,
                            found.lostSignals);
          found.leaderTonePeriods = l.periods;
          takeChunk(found, c);
          previousEnd = c.endSample;
          out.push_back(std::move(found));
        }
        rec.lostLeaders.swap(kept);
        // A damaged chunk that tone led to, or a correct one after which
        // bits went on (its count was misread).
        bool ranOn = (k + 1U < records.size() && records[k + 1U].previousRanOn
                      && rec.result == 0);
        bool damaged = (rec.result != 0 && rec.needsSecondReader());
        if (damaged || ranOn) {
          if (cancelled())
            return false;
          double period = periodOf(rec);
          uint64_t sync = toSample(rec.startTime);
          uint64_t a = sync - std::min(sync, uint64_t(leadPeriods * period));
          a = std::max(a, previousEnd);
          uint64_t b =
              std::min(sync + chunkSamples(period), leaderStartOf(k + 1U));
          uint64_t next = syncOf(k + 1U);
          uint64_t latest =
              std::min(sync + uint64_t(syncSearchPeriods * period),
                       next - std::min(next, uint64_t(1)));
          TapeRescuedChunk c;
          if (tryStretch(a, b, latest, period, c)
              && (!ranOn || c.bytes.size() > rec.bytes.size())) {
            takeChunk(rec, c);
            if (ranOn)
              records[k + 1U].previousRanOn = false;
          }
        }
        // A stray sync within a chunk recovered before it was that chunk's
        // signal misread.
        if (isStraySync(rec) && toSample(rec.startTime) < previousEnd)
          continue;
        if (rec.startTime >= 0.0)
          previousEnd = std::max(previousEnd, toSample(rec.endTime));
        out.push_back(std::move(rec));
      }
      records.swap(out);
      return true;
    }

    // Whether any record calls for the second reader.
    bool needsRescue(const std::vector<TapeChunkRecord>& records)
    {
      for (const TapeChunkRecord& r : records) {
        if (r.needsSecondReader())
          return true;
      }
      return false;
    }

  }  // namespace

  bool rescueTapeChunks(std::vector<TapeChunkRecord>& records,
                        const TapeImage& image, ProgressReporter *progress,
                        TapeRescueStats& stats,
                        std::vector<TapeRescueSpan> *spans, int candidateLimit)
  {
    stats = TapeRescueStats();
    // A clean tape costs nothing: the image is not even opened again.
    if (!needsRescue(records))
      return true;
    const float minFreq = image.sound.minFreq;
    const float maxFreq = image.sound.maxFreq;
    // A sound file played one sample a frame is read declicked: its
    // samples unfiltered, the clicks taken out, then filtered again as the
    // decoder filters them. Its signal comes from that one source, opened
    // without the filter; only the other images are read as the decoder
    // read them.
    std::unique_ptr<TapeSignalSource> source;
    std::unique_ptr<TapeDeclickedSignal> declicked;
    if (image.playsOneSampleAFrame() && image.sound.isFilterEnabled) {
      TapeImage raw(image);
      raw.sound.isFilterEnabled = false;
      source = std::make_unique<TapeSignalSource>(raw);
      declicked =
          std::make_unique<TapeDeclickedSignal>(*source, minFreq, maxFreq);
    }
    else {
      source = std::make_unique<TapeSignalSource>(image);
    }
    double rate = double(source->getClock().sampleRate);
    if (!(rate > 0.0))
      return true;
    RescuePass pass(records, *source, progress, rate, spans);
    pass.setCandidateLimit(candidateLimit);
    if (declicked)
      pass.setDeclickedSignal(declicked.get());
    bool finished = pass.run();
    stats = pass.getStats();
    return finished;
  }

}  // namespace Tamrovex
