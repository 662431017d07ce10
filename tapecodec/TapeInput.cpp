// Enterprise tape signal decoder; the format is described in
// doc/tape-signal.md.

#include "tapecodec/TapeInput.hpp"


#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tamrovex {

  using TapeFormat::bit0Ratio;
  using TapeFormat::bit1Ratio;
  using TapeFormat::nominalLeaderPeriodSeconds;
  // A half period pair longer than TapeFormat::syncMinRatio against the
  // leader may be a sync.
  // Half periods averaged before a sync is looked for.
  static const int leaderMeasureHalfPeriods = 100;
  // Longest half period counted; a level held longer is cut into pieces.
  static const int64_t maxHalfPeriodSamples = (int64_t(1) << 30) - 1;
  // The progress reporter is asked whether to stop when the sample count
  // is a multiple of this.
  static const uint64_t cancelCheckSamples = 65536U;

  // Leader tone is recognised in blocks of 32 half periods: a block is tone
  // when at least 26 of its 31 overlapping pairs of half periods lie within
  // 15 % of their median, the block's period, and no half period is longer
  // than that. Random bits give about half such pairs
  // (a pair of halves of a 1 and of a 0 bit is as long as a leader period),
  // so data never passes; a run of equal bits does, but at 0.8 or 1.2 times
  // the leader period, which the file assembly tells apart.
  static const int leaderBlockMinPairs = 26;
  static const double leaderPairTolerance = 0.15;
  // A block continues a run of tone when its mean period is within 10 % of
  // the run's, which follows the blocks with a weight of one half (so that
  // wow does not split the tone, while the step to a run of equal bits
  // does), and at most 960 periods (0.4 s at nominal speed) of something
  // else lie between them: noise, a dropout, or a sync attempt that failed
  // inside the tone. The editor's writer leaves 0.5 s of silence between
  // chunks, and a lost chunk that is not the last of its file holds 11 s
  // of bits.
  static const double leaderRunTolerance = 0.1;
  static const double leaderRunWeight = 0.5;
  static const double leaderRunMaxGapPeriods = 960.0;
  // Tone that lasts until less than this before the end of the signal is
  // cut off by the end rather than followed by a lost chunk.
  static const double signalEndToneSeconds = 1.0;
  // The run-on check after a correct chunk: its first 24 periods (a missed
  // block has at least 32: length, one byte and the CRC) against the leader
  // period of the chunk. Bit periods are 0.8 and 1.2 of it, the tail 1.0,
  // so a mean deviation of 0.15 or more is bits; a period outside 0.5 ...
  // 1.75 (silence, noise) ends the check with no finding.
  static const int runOnCheckPeriods = 24;
  static const double runOnMinRatio = 0.5;
  static const double runOnMaxRatio = 1.75;
  static const double runOnMinMeanDeviation = 0.15;
  // Tape signal that gave no chunk: blocks of the leader tracker's 32 half
  // periods are followed outside the chunks as well, and a block counts as
  // bits in two ways (doc/tape-signal.md, "Chunks that went missing").
  // Against a leader measured before a chunk of the image: when one of the
  // two ways of pairing its half periods gives bit periods, at most one of
  // them outside 0.65 ... 0.92 or 1.08 ... 1.38 of that leader (10 % of
  // speed either way), or when it is tone within 7 % of a bit period, 0.8
  // or 1.2 (a run of equal bits, such as a file of zeros; a steady note of
  // music is no nearer, a deck a few percent off its speed is). Against any
  // leader (the nominal one before the first chunk), when at least 22 of
  // its 31 overlapping pairs of half periods lie within the decoder's
  // windows (0.6 ... 1.6), every half period within 0.25 ... 1.5 of the
  // leader, and the half periods do not repeat: no even shift of 2 ... 16
  // half periods under which at least 85 % of them equal the one that far
  // before (within 6 % of the leader, at least a sample). Hiss leaves a
  // quarter of its pairs outside the
  // windows and makes short half periods, and so does speech; a steady
  // tone, a chord or any other periodic sound repeats, and only data does
  // not (a block of random bits repeats under one of the 8 shifts with a
  // chance of about 3 %).
  static const double tightBit1MinRatio = 0.65;
  static const double tightBit1MaxRatio = 0.92;
  static const double tightBit0MinRatio = 1.08;
  static const double tightBit0MaxRatio = 1.38;
  static const int tightPairingMisses = 1;
  static const double bitToneTolerance = 0.07;
  static const int signalBlockMinPairs = 22;
  static const double signalMinHalfRatio = 0.25;
  static const double signalMaxHalfRatio = 1.5;
  static const int repeatMaxShift = 16;
  static const double repeatMinShare = 0.85;
  static const double repeatToleranceRatio = 0.06;
  // A block of tone within 8 % of that leader (between the bit windows
  // above) is leader tone: the leader tracker's business, never part of a
  // run of bits.
  static const double signalLeaderTolerance = 0.08;
  // Blocks of neither kind that a run of bits bridges (128 periods, about
  // 0.05 s at nominal speed: a dropout or a burst of noise), far less than
  // the writer's 0.5 s of silence between chunks.
  static const int maxSignalGapBlocks = 8;
  // Samples handed to an observer at a time.
  static const size_t observedBatchSamples = 4096U;
  // Periods in a byte, and in the bytes 00 6A after a sync.
  static const size_t periodsPerByte = TapeFormat::bitsPerByte;
  static const size_t syncBytePeriods = 2U * periodsPerByte;

  // The observer and its pending batch.
  struct TapeInput::ObservedSamples_ {
    TapeSampleObserver *observer;
    uint64_t firstSample;
    size_t count;
    bool hasEnded;
    float values[observedBatchSamples];
    uint8_t levels[observedBatchSamples];
  };

  TapeInput::TapeInput(Tape *tape_, ProgressReporter *progress_)
    : tape(tape_),
      samplesRead(0U),
      percentShown(0),
      progress(progress_),
      prevLevel(-1),
      crc(0),
      averagePeriod(1.0),
      totalSamples(0U),
      syncSample(0U),
      syncLeaderPeriod(0.0),
      syncLeaderTonePeriods(0.0),
      chunkStartSample(-1),
      chunkEndSample(-1),
      chunkLeaderPeriod(0.0),
      runOnPeriod(0.0),
      runOnFirstHalf(-1),
      runOnPeriods(0),
      runOnDeviation(0.0),
      ranOn(false),
      cancelled(false),
      nextCheckSample(0U),
      trace(nullptr),
      traceFinished(false),
      syncHalfPeriods(0),
      syncLeaderStart(0U),
      syncLeaderEnd(0U),
      syncFirstPeriod(0U),
      blockLengthByte(-1),
      blockCRCComputed(-1),
      blockCRCRead(-1),
      blockResult(TapeBlockResult::signalEnded),
      chunkCountByte(-1),
      chunkFailure(TapeChunkFailure::none)
  {
    // The tape is owned from the start: a failure from here on deletes it.
    signalTracker.reference = 1.0;
    if (tape && tape->getSampleRate() > 0L)
      signalTracker.reference =
          double(tape->getSampleRate()) * nominalLeaderPeriodSeconds;
    signalTracker.isMeasured = false;
    startLeaderTracking_();
    if (progress)
      progress->setProgress(0);
    if (tape) {
      totalSamples = signalEnd_();
      tape->seek(0.0);
      tape->play();
      tape->setIsMotorOn(true);
    }
  }

  TapeInput::~TapeInput()
  {
  }

  uint64_t TapeInput::signalEnd_() const
  {
    return getTapeSignalEnd(*tape);
  }

  int TapeInput::getSample()
  {
    if (!tape || samplesRead >= totalSamples)
      return endOfSignal_();
    // Every 32nd sample, or every sample for an observer; otherwise the
    // path is as short as it can be.
    if (samplesRead >= nextCheckSample)
      return getCheckedSample_();
    samplesRead++;
    tape->runOneSample();
    return tape->getOutputSignal();
  }

  int TapeInput::getCheckedSample_()
  {
    if ((samplesRead & 31U) == 0U) {
      if (progress && (samplesRead % cancelCheckSamples) == 0U) {
        checkCancel_();
        if (cancelled)
          return endOfSignal_();
      }
      // The length of a tape that is still being estimated (EPTE, TZX) may
      // grow while it plays.
      totalSamples = signalEnd_();
      double total = double(totalSamples);
      int64_t percent = 100;
      if (total > 0.0)
        percent = int64_t(double(samplesRead) * 100.0 / total + 0.5);
      if (percent < 0)
        percent = 0;
      else if (percent > 100)
        percent = 100;
      if (percent != percentShown) {
        percentShown = percent;
        if (progress)
          progress->setProgress(int(percent));
      }
    }
    samplesRead++;
    tape->runOneSample();
    int level = tape->getOutputSignal();
    if (!observed) {
      nextCheckSample = (samplesRead + 31U) & ~uint64_t(31U);
      return level;
    }
    ObservedSamples_& o = *observed;
    // A sound file's samples have values of their own; the others give
    // their level.
    o.values[o.count] = tape->getSignalValue();
    o.levels[o.count] = uint8_t(level);
    if (++o.count == observedBatchSamples)
      flushObserved_();
    nextCheckSample = samplesRead;
    return level;
  }

  int TapeInput::endOfSignal_()
  {
    if (observed && !observed->hasEnded) {
      flushObserved_();
      observed->hasEnded = true;
      observed->observer->endSignal(samplesRead);
    }
    if (trace && !traceFinished) {
      traceFinished = true;
      trace->finish_(samplesRead);
    }
    return -1;
  }

  void TapeInput::flushObserved_()
  {
    ObservedSamples_& o = *observed;
    if (o.count == 0U)
      return;
    size_t n = o.count;
    o.count = 0U;
    o.observer->takeSamples(o.firstSample, o.values, o.levels, n);
    o.firstSample += n;
  }

  void TapeInput::setSampleObserver(TapeSampleObserver *observer)
  {
    if (observed)
      flushObserved_();
    observed.reset();
    // The careful path decides again at the next sample.
    nextCheckSample = samplesRead;
    if (!observer)
      return;
    observed.reset(new ObservedSamples_);
    ObservedSamples_& o = *observed;
    o.observer = observer;
    o.firstSample = samplesRead;
    o.count = 0U;
    o.hasEnded = false;
    observer->beginSignal(getSignalClock(), samplesRead);
  }

  void TapeInput::setTrace(TapeDecoderTrace *trace_)
  {
    trace = trace_;
    traceFinished = false;
    if (trace)
      trace->start_(getSignalClock());
  }

  TapeSignalClock TapeInput::getSignalClock() const
  {
    return (tape ? getTapeSignalClock(*tape) : TapeSignalClock());
  }

  void TapeInput::checkCancel_()
  {
    if (progress->isCancelRequested()) {
      cancelled = true;
      totalSamples = samplesRead;  // the signal ends here
    }
  }

  bool TapeInput::isCancelled() const
  {
    return cancelled;
  }

  const Tape *TapeInput::getTape() const
  {
    return tape.get();
  }

  int64_t TapeInput::getHalfPeriod()
  {
    int64_t n = 1;
    while (true) {
      int level = getSample();
      if (level < 0 || level != prevLevel) {
        prevLevel = level;
        return (level < 0 ? int64_t(-1) : n);
      }
      if (n >= maxHalfPeriodSamples - 1)
        return maxHalfPeriodSamples;
      n++;
    }
  }

  int64_t TapeInput::getPeriod()
  {
    int64_t h1 = getHalfPeriod();
    int64_t h2 = getHalfPeriod();
    if (h1 < 0 || h2 < 0)
      return -1;
    return h1 + h2;
  }

  int64_t TapeInput::searchHalfPeriod_()
  {
    int64_t h = getHalfPeriod();
    if (h >= 0) {
      if (runOnPeriod > 0.0)
        checkRunOn_(h);
      trackHalfPeriod_(h);
    }
    return h;
  }

  bool TapeInput::search()
  {
    startLeaderTracking_();
    averagePeriod = 1.0;
    int64_t h = searchHalfPeriod_();
    if (h < 0)
      return stopLeaderTracking_(false);
    // The weights add up to 1.025, so the average settles at twice the half
    // period: one full leader period.
    int64_t prev = h;
    for (int i = 0; i < leaderMeasureHalfPeriods; i++) {
      prev = h;
      averagePeriod = averagePeriod * 0.975 + double(h) * 0.05;
      h = searchHalfPeriod_();
      if (h < 0)
        return stopLeaderTracking_(false);
    }
    // The average as it was before the last two half periods, for the
    // leader period reported: the sync's own halves raise the average.
    double averageBeforeLast = averagePeriod;
    while (true) {
      int64_t sum = prev + h;
      prev = h;
      double averageBefore = averageBeforeLast;
      averageBeforeLast = averagePeriod;
      averagePeriod = averagePeriod * 0.975 + double(h) * 0.05;
      if (double(sum) / averagePeriod > TapeFormat::syncMinRatio) {
        syncSample = samplesRead;
        syncLeaderPeriod = averageBefore;
        syncHalfPeriods = sum;
        size_t firstPeriod = (trace ? trace->getPeriodCount() : 0U);
        // The first byte after the sync may have any value; bytes of a
        // failed attempt are consumed.
        int b = readByte();
        if (b >= 0 && b < 256) {
          if (readByte() == TapeFormat::syncSecondByte) {
            syncFirstPeriod = firstPeriod;
            return stopLeaderTracking_(true);
          }
        }
        if (trace)
          trace->dropPeriodsFrom_(firstPeriod);
      }
      h = searchHalfPeriod_();
      if (h < 0)
        return stopLeaderTracking_(false);
    }
  }

  void TapeInput::startLeaderTracking_()
  {
    leaderTracker.count = 0;
    leaderTracker.blockStart = samplesRead;
    leaderTracker.inRun = false;
    leaderTracker.runStart = 0U;
    leaderTracker.runEnd = 0U;
    leaderTracker.runBlocks = 0U;
    leaderTracker.runSamples = 0.0;
    leaderTracker.runPeriod = 0.0;
    signalTracker.run = SignalRun{ false, 0U, 0U, 0U, 0 };
    signalTracker.ended.clear();
    signalTracker.toneStart = samplesRead;
    signalTracker.beforeTone = signalTracker.run;
  }

  void TapeInput::trackHalfPeriod_(int64_t h)
  {
    LeaderTracker& t = leaderTracker;
    if (t.count == 0)
      t.blockStart = samplesRead - uint64_t(h);
    t.halves[t.count++] = h;
    if (t.count < leaderBlockHalves)
      return;
    t.count = 0;
    double period = 0.0;
    bool isTone = isToneBlock_(t.halves, period);
    if (isTone)
      followToneBlock_(period);
    trackSignalBlock_(isTone, period);
  }

  void TapeInput::followToneBlock_(double period)
  {
    LeaderTracker& t = leaderTracker;
    double blockSamples = period * double(leaderBlockPeriods);
    if (t.inRun
        && std::fabs(period - t.runPeriod) <= leaderRunTolerance * t.runPeriod
        && double(t.blockStart)
               <= double(t.runEnd) + leaderRunMaxGapPeriods * t.runPeriod) {
      t.runEnd = samplesRead;
      t.runBlocks++;
      t.runSamples += blockSamples;
      t.runPeriod =
          t.runPeriod * (1.0 - leaderRunWeight) + period * leaderRunWeight;
      return;
    }
    // A run of tone that follows the one before within the gap (its period
    // swung by more than the tolerance) goes on with the same tone.
    bool goesOn =
        t.inRun
        && double(t.blockStart)
               <= double(t.runEnd) + leaderRunMaxGapPeriods * t.runPeriod;
    endLeaderRun_();
    t.inRun = true;
    t.runStart = t.blockStart;
    t.runEnd = samplesRead;
    t.runBlocks = 1U;
    t.runSamples = blockSamples;
    t.runPeriod = period;
    if (!goesOn) {
      // This block has not reached the signal tracker yet.
      signalTracker.toneStart = t.blockStart;
      signalTracker.beforeTone = signalTracker.run;
    }
  }

  bool TapeInput::isToneBlock_(const int64_t *halves, double& period)
  {
    int64_t pairs[leaderBlockHalves - 1];
    int64_t shortestPair = halves[0] + halves[1];
    int64_t longestPair = shortestPair;
    int64_t longestHalf = std::max(halves[0], halves[1]);
    int64_t sum = 0;
    for (int i = 1; i < leaderBlockHalves; i++) {
      int64_t pair = halves[i - 1] + halves[i];
      pairs[i - 1] = pair;
      sum += pair;
      shortestPair = std::min(shortestPair, pair);
      longestPair = std::max(longestPair, pair);
      longestHalf = std::max(longestHalf, halves[i]);
    }
    // Clean tone, as nearly every block of a leader is: all pairs within
    // 15 % of the shortest, so of the median too, which the mean then
    // stands for.
    if (double(longestPair - shortestPair)
        <= leaderPairTolerance * double(shortestPair)) {
      period = double(sum) / double(leaderBlockHalves - 1);
      return (double(longestHalf) <= period);
    }
    // The median pair is the block's period: a dropout or a noise burst in
    // a few half periods does not move it.
    const int medianPair = leaderBlockHalves / 2;
    std::nth_element(pairs, pairs + medianPair,
                     pairs + (leaderBlockHalves - 1));
    period = double(pairs[medianPair]);
    int closePairs = 0;
    for (int i = 0; i < leaderBlockHalves - 1; i++) {
      closePairs += (std::fabs(double(pairs[i]) - period)
                     <= leaderPairTolerance * period);
    }
    // A half period longer than a whole one is a pause in the tone (silence,
    // a dropout): the block is not tone, so that the pause counts as a gap
    // between the blocks around it.
    return (closePairs >= leaderBlockMinPairs && double(longestHalf) <= period);
  }

  void TapeInput::endLeaderRun_()
  {
    LeaderTracker& t = leaderTracker;
    if (!t.inRun)
      return;
    t.inRun = false;
    double periods = double(t.runBlocks) * double(leaderBlockPeriods);
    if (periods < double(minLostLeaderPeriods))
      return;
    TapeLostLeader l;
    l.startTime = samplesToSeconds_(t.runStart);
    l.endTime = samplesToSeconds_(t.runEnd);
    l.periods = periods;
    l.periodSeconds = samplesToSeconds_(1U) * t.runSamples / periods;
    lostLeaders.push_back(l);
    if (trace) {
      trace->lostLeaders.push_back(TapeTraceLeader{
          t.runStart, t.runEnd, t.runSamples / periods, periods });
    }
  }

  // Whether a period of ratio r to the leader is a bit period against a
  // leader measured before a chunk.
  static inline bool isTightBitRatio(double r)
  {
    return (r >= tightBit1MinRatio && r <= tightBit1MaxRatio)
           || (r >= tightBit0MinRatio && r <= tightBit0MaxRatio);
  }

  // Whether one of the two ways of pairing n half periods (from the first
  // one: n / 2 periods; from the second: one fewer) gives bit periods of
  // the measured leader, all but tightPairingMisses of them.
  static bool pairsAsBitPeriods(const int64_t *halves, int n, double reference)
  {
    int misses[2] = { 0, 0 };
    for (int i = 0; i + 1 < n; i++) {
      misses[i & 1] +=
          !isTightBitRatio(double(halves[i] + halves[i + 1]) / reference);
    }
    return misses[0] <= tightPairingMisses || misses[1] <= tightPairingMisses;
  }

  // Whether n half periods look like data against any leader: pairs within
  // the decoder's windows, no half period too short or too long, and no
  // repetition.
  static bool looksLikeBits(const int64_t *halves, int n, double reference)
  {
    int inWindows = 0;
    for (int i = 0; i < n; i++) {
      double r = double(halves[i]) / reference;
      if (r < signalMinHalfRatio || r > signalMaxHalfRatio)
        return false;
      if (i + 1 < n) {
        r = double(halves[i] + halves[i + 1]) / reference;
        // (from the lowest to the highest bound of the bit windows)
        inWindows +=
            (r >= TapeFormat::bit1MinRatio && r <= TapeFormat::bit0MaxRatio);
      }
    }
    if (inWindows < signalBlockMinPairs)
      return false;
    double tolerance = std::max(1.0, repeatToleranceRatio * reference);
    for (int shift = 2; shift <= repeatMaxShift; shift += 2) {
      int same = 0;
      for (int i = shift; i < n; i++)
        same += (std::fabs(double(halves[i] - halves[i - shift])) <= tolerance);
      if (double(same) >= repeatMinShare * double(n - shift))
        return false;
    }
    return true;
  }

  TapeInput::SignalBlockKind
  TapeInput::classifySignalBlock_(const int64_t *halves, bool isTone,
                                  double tonePeriod, double reference,
                                  bool isMeasured)
  {
    double r = tonePeriod / reference;
    if (isTone && std::fabs(r - 1.0) <= signalLeaderTolerance)
      return SignalBlockKind::leaderTone;
    bool isBits = false;
    if (isTone) {
      isBits = isMeasured
               && (std::fabs(r - bit1Ratio) <= bitToneTolerance * bit1Ratio
                   || std::fabs(r - bit0Ratio) <= bitToneTolerance * bit0Ratio);
    }
    else {
      isBits = (isMeasured
                && pairsAsBitPeriods(halves, leaderBlockHalves, reference))
               || looksLikeBits(halves, leaderBlockHalves, reference);
    }
    return (isBits ? SignalBlockKind::bits : SignalBlockKind::other);
  }

  void TapeInput::trackSignalBlock_(bool isTone, double tonePeriod)
  {
    SignalTracker& s = signalTracker;
    SignalRun& run = s.run;
    SignalBlockKind kind = classifySignalBlock_(
        leaderTracker.halves, isTone, tonePeriod, s.reference, s.isMeasured);
    if (kind == SignalBlockKind::bits) {
      if (!run.inRun) {
        run.inRun = true;
        run.start = leaderTracker.blockStart;
        run.blocks = 0U;
      }
      run.end = samplesRead;
      run.blocks++;
      run.gapBlocks = 0;
      return;
    }
    // Leader tone ends a run at once: no chunk's bits hold any, so what
    // follows it is the signal of another chunk.
    if (kind == SignalBlockKind::leaderTone
        || ++run.gapBlocks > maxSignalGapBlocks)
      endSignalRun_();
  }

  void TapeInput::endSignalRun_()
  {
    SignalRun& run = signalTracker.run;
    if (!run.inRun)
      return;
    run.inRun = false;
    signalTracker.ended.push_back(run);
  }

  void TapeInput::reportSignalRuns_(bool leaderFound)
  {
    SignalTracker& s = signalTracker;
    endSignalRun_();
    for (SignalRun run : s.ended) {
      if (leaderFound && run.start >= s.toneStart)
        continue;
      // Going on into the leader: what it was before the leader began.
      if (leaderFound && run.end > s.toneStart)
        run = s.beforeTone;
      double periods = double(run.blocks) * double(leaderBlockPeriods);
      if (periods >= double(minLostSignalPeriods)) {
        lostSignals.push_back(TapeLostSignal{ samplesToSeconds_(run.start),
                                              samplesToSeconds_(run.end),
                                              periods });
      }
    }
    s.ended.clear();
  }

  bool TapeInput::stopLeaderTracking_(bool foundSync)
  {
    LeaderTracker& t = leaderTracker;
    // The tone that runs up to the sync found is that chunk's own leader.
    // One that runs into the end of the signal announced nothing that can
    // be missed (EPTE images even end with a tone).
    syncLeaderTonePeriods = 0.0;
    syncLeaderStart = syncSample - uint64_t(syncHalfPeriods);
    syncLeaderEnd = syncLeaderStart;
    bool leaderFound = false;
    if (foundSync && t.inRun
        && double(syncSample)
               <= double(t.runEnd) + leaderRunMaxGapPeriods * t.runPeriod) {
      syncLeaderTonePeriods = double(t.runBlocks) * double(leaderBlockPeriods);
      syncLeaderStart = t.runStart;
      syncLeaderEnd = t.runEnd;
      t.inRun = false;
      leaderFound = true;
    }
    if (!foundSync && t.inRun
        && samplesToSeconds_(samplesRead - t.runEnd) < signalEndToneSeconds) {
      t.inRun = false;
    }
    endLeaderRun_();
    // Whatever the signal tracker saw from the start of that tone on
    // belongs to the chunk.
    reportSignalRuns_(leaderFound);
    // The leader of a chunk is what its bits are judged against; a sync
    // without a leader before it (noise imitates one) measured nothing.
    if (foundSync && syncLeaderPeriod > 0.0
        && syncLeaderTonePeriods >= double(minLostLeaderPeriods)) {
      signalTracker.reference = syncLeaderPeriod;
      signalTracker.isMeasured = true;
    }
    return foundSync;
  }

  void TapeInput::checkRunOn_(int64_t h)
  {
    // Half periods pair up as the chunk's periods did: the first one after
    // the chunk starts a period.
    if (runOnFirstHalf < 0) {
      runOnFirstHalf = h;
      return;
    }
    double r = double(runOnFirstHalf + h) / runOnPeriod;
    runOnFirstHalf = -1;
    if (r < runOnMinRatio || r > runOnMaxRatio) {
      runOnPeriod = 0.0;
      return;
    }
    runOnDeviation += std::fabs(r - 1.0);
    if (++runOnPeriods >= runOnCheckPeriods) {
      ranOn = (runOnDeviation / double(runOnPeriods) >= runOnMinMeanDeviation);
      runOnPeriod = 0.0;
    }
  }

  int TapeInput::readByte()
  {
    // One test a byte: the loop without a trace has no trace in it.
    return (trace ? readByte_<true>() : readByte_<false>());
  }

  template <bool isTraced>
  int TapeInput::readByte_()
  {
    int value = 0;
    bool isOutOfWindow = false;
    for (int i = 0; i < 8; i++) {
      int64_t period = getPeriod();
      if (period < 0)
        return -1;
      // The decoder's arithmetic: the ratio in double.
      TapePeriodClass c = classifyTapePeriod(double(period) / averagePeriod);
      int bit = tapePeriodBit(c);
      isOutOfWindow = isOutOfWindow || !isTapePeriodInWindow(c);
      if (isTraced)
        trace->addPeriod_(samplesRead - uint64_t(period), uint64_t(period), c);
      // The CRC takes every bit as decoded, in or out of its window.
      crc = updateTapeCRC(crc, bit);
      value = value | (bit << i);
    }
    return (isOutOfWindow ? 256 : value);
  }

  void TapeInput::resetCRC()
  {
    crc = 0;
  }

  uint16_t TapeInput::getCRC() const
  {
    return crc;
  }

  int TapeInput::readBlock(unsigned char *buf, unsigned long& len)
  {
    if (!trace)
      return readBlock_(buf, len);
    TapeTraceBlock b;
    b.startSample = samplesRead;
    b.firstPeriod = trace->getPeriodCount();
    int result = readBlock_(buf, len);
    b.endSample = samplesRead;
    b.lengthByte = blockLengthByte;
    b.bytesStored = unsigned(len);
    b.crcComputed = blockCRCComputed;
    b.crcRead = blockCRCRead;
    b.result = blockResult;
    trace->blocks.push_back(b);
    return result;
  }

  // Whether a byte read in a block ends it, and how.
  static inline bool endsBlock(int b, TapeBlockResult& r)
  {
    if (b >= 0 && b <= 255)
      return false;
    r = (b < 0 ? TapeBlockResult::signalEnded : TapeBlockResult::damagedByte);
    return true;
  }

  // readBlock's result for the way a block ended, which is kept (for the
  // trace) in kept.
  static inline int blockResultCode(TapeBlockResult& kept, TapeBlockResult r)
  {
    kept = r;
    if (r == TapeBlockResult::signalEnded)
      return -1;
    return (r == TapeBlockResult::correct ? 0 : 1);
  }

  int TapeInput::readBlock_(unsigned char *buf, unsigned long& len)
  {
    std::memset(buf, 0, 256);
    len = 0UL;
    blockCRCComputed = -1;
    blockCRCRead = -1;
    TapeBlockResult r = TapeBlockResult::correct;
    int n = readByte();
    blockLengthByte = n;
    if (endsBlock(n, r))
      return blockResultCode(blockResult, r);
    if (n == 0)
      n = int(TapeFormat::blockBytes);
    resetCRC();
    for (int i = 0; i < n; i++) {
      int b = readByte();
      if (endsBlock(b, r))
        return blockResultCode(blockResult, r);
      buf[len] = (unsigned char) b;
      len++;
    }
    unsigned int expectedCRC = getCRC();
    blockCRCComputed = int(expectedCRC);
    int lowByte = readByte();
    if (endsBlock(lowByte, r))
      return blockResultCode(blockResult, r);
    int highByte = readByte();
    if (endsBlock(highByte, r))
      return blockResultCode(blockResult, r);
    blockCRCRead = lowByte + 256 * highByte;
    if ((unsigned int) blockCRCRead != expectedCRC)
      r = TapeBlockResult::crcMismatch;
    return blockResultCode(blockResult, r);
  }

  int TapeInput::readChunk(unsigned char *buf, unsigned long& len,
                           bool& isHeader)
  {
    std::memset(buf, 0, TapeFormat::chunkBytes);
    len = 0UL;
    isHeader = false;
    chunkStartSample = -1;
    chunkEndSample = -1;
    chunkLeaderPeriod = 0.0;
    lostLeaders.clear();
    lostSignals.clear();
    ranOn = false;
    runOnFirstHalf = -1;
    runOnPeriods = 0;
    runOnDeviation = 0.0;
    uint64_t searchStart = samplesRead;
    bool found = search();
    runOnPeriod = 0.0;
    if (!found)
      return -1;
    chunkStartSample = int64_t(syncSample);
    chunkLeaderPeriod = syncLeaderPeriod;
    size_t firstBlock = (trace ? trace->blocks.size() : 0U);
    int result = readChunkContents_(buf, len, isHeader);
    chunkEndSample = int64_t(samplesRead);
    if (trace)
      traceChunk_(searchStart, firstBlock, result, isHeader);
    // What follows a correct chunk is looked at by the next search.
    if (result == 0)
      runOnPeriod = averagePeriod;
    return result;
  }

  // readChunk's result for the way a chunk ended, which is kept (for the
  // trace) in kept.
  static inline int chunkResultCode(TapeChunkFailure& kept, TapeChunkFailure f)
  {
    kept = f;
    if (f == TapeChunkFailure::signalEnded)
      return -1;
    return (f == TapeChunkFailure::none ? 0 : 1);
  }

  // The failure of a chunk whose block gave result r (0, 1 or -1).
  static inline TapeChunkFailure blockFailure(int r)
  {
    if (r < 0)
      return TapeChunkFailure::signalEnded;
    return (r == 0 ? TapeChunkFailure::none : TapeChunkFailure::blockFailed);
  }

  int TapeInput::readChunkContents_(unsigned char *buf, unsigned long& len,
                                    bool& isHeader)
  {
    TapeChunkFailure& kept = chunkFailure;
    int count = readByte();
    chunkCountByte = count;
    if (count < 0)
      return chunkResultCode(kept, TapeChunkFailure::signalEnded);
    if (count == TapeFormat::headerCount) {
      isHeader = true;
      TapeChunkFailure f = blockFailure(readBlock(buf, len));
      if (f == TapeChunkFailure::none) {
        if (len < TapeFormat::minHeaderBytes || len > TapeFormat::maxHeaderBytes
            || len != (unsigned long) buf[1] + 2UL)
          f = TapeChunkFailure::badHeaderLength;
      }
      // Whatever was read, leave a terminated name of at most 28 characters
      // at buf + 2.
      if (buf[1] > TapeFormat::maxNameLength)
        buf[1] = uint8_t(TapeFormat::maxNameLength);
      buf[buf[1] + 2] = 0;
      return chunkResultCode(kept, f);
    }
    if (count > 255)
      return chunkResultCode(kept, TapeChunkFailure::damagedByte);
    if (count > TapeFormat::maxDataBlocks)
      return chunkResultCode(kept, TapeChunkFailure::badCount);
    for (int i = 0; i < count; i++) {
      unsigned long blockLen = 0UL;
      TapeChunkFailure f = blockFailure(readBlock(buf + len, blockLen));
      len += blockLen;
      if (f != TapeChunkFailure::none)
        return chunkResultCode(kept, f);
      if (i < count - 1 && blockLen < TapeFormat::blockBytes)
        return chunkResultCode(kept, TapeChunkFailure::shortBlock);
    }
    return chunkResultCode(kept, TapeChunkFailure::none);
  }

  void TapeInput::traceChunk_(uint64_t searchStart, size_t firstBlock,
                              int result, bool isHeader)
  {
    TapeTraceChunk c;
    c.searchStart = searchStart;
    c.leader = TapeTraceLeader{ syncLeaderStart, syncLeaderEnd,
                                syncLeaderPeriod, syncLeaderTonePeriods };
    c.syncStart = syncSample - uint64_t(syncHalfPeriods);
    c.syncEnd = syncSample;
    c.endSample = samplesRead;
    c.referencePeriod = averagePeriod;
    c.firstPeriod = syncFirstPeriod;
    size_t end = trace->getPeriodCount();
    c.periodCount = end - syncFirstPeriod;
    c.firstBlock = firstBlock;
    c.blockCount = trace->blocks.size() - firstBlock;
    c.countByte = chunkCountByte;
    c.result = result;
    c.isHeader = isHeader;
    c.failure = chunkFailure;
    c.failurePeriod = end;
    // The damage was read last, except that the count byte and the length
    // of a block are known bad only after their units were read.
    const TapeTraceBlock *last =
        (c.blockCount > 0U ? &(trace->blocks.back()) : nullptr);
    switch (chunkFailure) {
    case TapeChunkFailure::damagedByte:
      c.failurePeriod = trace->firstOutOfWindow_(periodsPerByte);
      break;
    case TapeChunkFailure::badCount:
      c.failurePeriod = syncFirstPeriod + syncBytePeriods;
      break;
    case TapeChunkFailure::blockFailed:
      if (last && last->result == TapeBlockResult::crcMismatch)
        c.failurePeriod = end - 2U * periodsPerByte;
      else
        c.failurePeriod = trace->firstOutOfWindow_(periodsPerByte);
      break;
    case TapeChunkFailure::shortBlock:
    case TapeChunkFailure::badHeaderLength:
      if (last)
        c.failurePeriod = last->firstPeriod;
      break;
    case TapeChunkFailure::none:
    case TapeChunkFailure::signalEnded:
      break;
    }
    trace->chunks.push_back(c);
  }

  double TapeInput::samplesToSeconds_(uint64_t n) const
  {
    if (!tape || tape->getSampleRate() <= 0L)
      return 0.0;
    return double(n) / double(tape->getSampleRate());
  }

  double TapeInput::getSignalTime() const
  {
    return samplesToSeconds_(samplesRead);
  }

  double TapeInput::getChunkStartTime() const
  {
    if (chunkStartSample < 0)
      return -1.0;
    return samplesToSeconds_(uint64_t(chunkStartSample));
  }

  double TapeInput::getChunkEndTime() const
  {
    if (chunkEndSample < 0)
      return -1.0;
    return samplesToSeconds_(uint64_t(chunkEndSample));
  }

  double TapeInput::getChunkLeaderTonePeriods() const
  {
    return (chunkStartSample < 0 ? 0.0 : syncLeaderTonePeriods);
  }

  double TapeInput::getChunkLeaderPeriod() const
  {
    if (chunkStartSample < 0 || !tape || tape->getSampleRate() <= 0L)
      return -1.0;
    return chunkLeaderPeriod / double(tape->getSampleRate());
  }

  const std::vector<TapeLostLeader>& TapeInput::getLostLeaders() const
  {
    return lostLeaders;
  }

  const std::vector<TapeLostSignal>& TapeInput::getLostSignals() const
  {
    return lostSignals;
  }

  bool TapeInput::previousChunkRanOn() const
  {
    return ranOn;
  }

}  // namespace Tamrovex
