// Places in the decoder's trace that pictures are framed on.

#include "signalview/SignalPlaces.hpp"

#include <algorithm>
#include <cmath>

namespace Tamrovex {

  // Periods shown around a trouble spot, and the share of them before it.
  static const double troubleFramePeriods = 256.0;
  static const double troubleFrameLead = 0.4;
  // The nominal leader period at the native image's 24000 Hz, in seconds.
  static const double nominalLeaderPeriodSeconds = 1.0 / 2400.0;

  namespace {

    // Whether sample s lies at one of a file's places (its header's and its
    // data chunks' times): the file's times and the trace's clock are
    // worked out the same way, but from a count of samples each, so one
    // sample is allowed either way.
    bool isFilePlace(const TapeSignalClock& clock, uint64_t s,
                     const TapeFile& file)
    {
      // The tolerance is the length of one signal sample at the clock's rate.
      double t = clock.imageSeconds(s);
      double oneSample = clock.signalSeconds(1U);
      auto near = [&](double place) {
        // A negative place matches nothing; without this test it could match a sample close to the
        // start of the image.
        return place >= 0.0 && std::fabs(place - t) <= oneSample;
      };
      return near(file.headerTime)
             || std::any_of(file.dataChunkTimes.begin(),
                            file.dataChunkTimes.end(), near);
    }

    // Grows s to take in [a, b) (an empty s becomes [a, b)).
    void takeIn(SignalStretch& s, uint64_t a, uint64_t b)
    {
      // An empty stretch starts at 0, so taking the minimum with it would drag the result back to
      // the start of the signal.
      if (s.isEmpty()) {
        s = SignalStretch{ a, b };
        return;
      }
      s.first = std::min(s.first, a);
      s.end = std::max(s.end, b);
    }

    // A chunk with no leader periods has no leader start to use, so its sync stands in.
    uint64_t chunkStart(const TapeTraceChunk& c)
    {
      return (c.leader.periods > 0.0 ? c.leader.startSample : c.syncStart);
    }

  }  // namespace

  std::vector<size_t> findFileChunks(const TapeDecoderTrace& trace,
                                     const TapeFile& file)
  {
    std::vector<size_t> found;
    const std::vector<TapeTraceChunk>& chunks = trace.getChunks();
    for (size_t i = 0; i < chunks.size(); i++) {
      if (isFilePlace(trace.getClock(), chunks[i].syncEnd, file))
        found.push_back(i);
    }
    return found;
  }

  SignalStretch findFileStretch(const TapeDecoderTrace& trace,
                                const std::vector<TapeRescueSpan>& rescueSpans,
                                const TapeFile& file)
  {
    SignalStretch s;
    const std::vector<TapeTraceChunk>& chunks = trace.getChunks();
    std::vector<size_t> own = findFileChunks(trace, file);
    for (size_t i : own)
      takeIn(s, chunkStart(chunks[i]), chunks[i].endSample);
    for (const TapeRescueSpan& span : rescueSpans) {
      if (!span.isAccepted)
        continue;
      // The chunk is asked for first: a span that replaced another file's chunk is dropped here,
      // even if its sync lies near one of this file's places.
      size_t chunk = findRecoveredChunk(trace, span);
      if (chunk != noPlace) {
        // read in the place of one of the file's chunks: on to its end
        if (std::find(own.begin(), own.end(), chunk) != own.end())
          takeIn(s, chunkStart(chunks[chunk]), span.chunkEndSample);
        continue;
      }
      if (!isFilePlace(trace.getClock(), span.syncSample, file))
        continue;
      size_t tone = findRecoveredTone(trace, span);
      uint64_t a = (tone != noPlace ? trace.getLostLeaders()[tone].startSample
                                    : span.syncSample);
      takeIn(s, std::min(a, span.syncSample), span.chunkEndSample);
    }
    // An error position alone must not make a stretch that runs from sample 0. A position past the
    // signal's end is ignored, not cut to it.
    if (!s.isEmpty() && file.errorTime >= 0.0) {
      uint64_t e = trace.getClock().sampleAtImageSeconds(file.errorTime);
      if (e > s.end && e <= trace.getSignalEnd())
        s.end = e;
    }
    return s;
  }

  uint64_t chunkFailureSample(const TapeDecoderTrace& trace,
                              const TapeTraceChunk& chunk)
  {
    // One past the chunk's last period. With firstPeriod 100 and periodCount 50, failure period
    // 149 gives that period's start, while 150 gives the end of the chunk.
    size_t end = chunk.firstPeriod + chunk.periodCount;
    if (chunk.failurePeriod < end
        && chunk.failurePeriod < trace.getPeriodCount())
      return trace.getPeriodStart(chunk.failurePeriod);
    return chunk.endSample;
  }

  size_t findRecoveredChunk(const TapeDecoderTrace& trace,
                            const TapeRescueSpan& span)
  {
    if (!span.isAccepted)
      return noPlace;
    const std::vector<TapeTraceChunk>& chunks = trace.getChunks();
    for (size_t i = 0; i < chunks.size(); i++) {
      const TapeTraceChunk& c = chunks[i];
      uint64_t a =
          (c.leader.periods > 0.0 ? c.leader.startSample : c.syncStart);
      // The start is excluded and the end included: for a chunk from 1000 to 5000 a sync at 1000
      // does not count, one at 5000 does. The first chunk that fits wins.
      if (span.syncSample > a && span.syncSample <= c.endSample)
        return i;
    }
    return noPlace;
  }

  size_t findRecoveredTone(const TapeDecoderTrace& trace,
                           const TapeRescueSpan& span)
  {
    if (!span.isAccepted || findRecoveredChunk(trace, span) != noPlace)
      return noPlace;
    const std::vector<TapeTraceLeader>& lost = trace.getLostLeaders();
    size_t found = noPlace;
    for (size_t i = 0; i < lost.size(); i++) {
      // There is no early return, so a later tone that fits replaces an earlier one. For a span
      // from 3000 to 9000 with its sync at 6000, a tone from 1000 to 4000 fits, one that ends at
      // 2900 does not.
      if (lost[i].startSample < span.syncSample
          && lost[i].endSample >= span.firstSample
          && lost[i].endSample <= span.endSample)
        found = i;
    }
    return found;
  }

  std::vector<SignalTrouble>
  findTroubles(const TapeDecoderTrace& trace,
               const std::vector<TapeRescueSpan>& rescueSpans)
  {
    std::vector<SignalTrouble> v(findTroubles(trace));
    for (const TapeRescueSpan& span : rescueSpans) {
      size_t chunk = findRecoveredChunk(trace, span);
      size_t tone = findRecoveredTone(trace, span);
      for (SignalTrouble& t : v) {
        // Indices count per kind, so chunk 3 and lost tone 3 are different spots and the kind
        // picks which result to compare. noPlace is the largest size_t and matches no real index,
        // so a span without a place marks nothing.
        bool isChunk = (t.kind == SignalTrouble::Kind::chunkFailed);
        if (t.index == (isChunk ? chunk : tone))
          t.isRecovered = true;
      }
    }
    return v;
  }

  std::vector<SignalTrouble> findTroubles(const TapeDecoderTrace& trace)
  {
    std::vector<SignalTrouble> v;
    const std::vector<TapeTraceChunk>& chunks = trace.getChunks();
    for (size_t i = 0; i < chunks.size(); i++) {
      if (chunks[i].failure != TapeChunkFailure::none) {
        v.push_back(SignalTrouble{ SignalTrouble::Kind::chunkFailed,
                                   chunkFailureSample(trace, chunks[i]), i });
      }
    }
    const std::vector<TapeTraceLeader>& lost = trace.getLostLeaders();
    for (size_t i = 0; i < lost.size(); i++) {
      v.push_back(
          SignalTrouble{ SignalTrouble::Kind::lostTone, lost[i].endSample, i });
    }
    // Chunks were added before tones, and the stable sort keeps that order where both show at the
    // same sample.
    std::stable_sort(v.begin(), v.end(),
                     [](const SignalTrouble& a, const SignalTrouble& b) {
                       return a.sample < b.sample;
                     });
    return v;
  }

  SignalStretch frameTrouble(const TapeDecoderTrace& trace,
                             const SignalTrouble& trouble)
  {
    // The trouble's index must come from this same trace, as it is used here unchecked.
    double period = 0.0;
    if (trouble.kind == SignalTrouble::Kind::chunkFailed)
      period = trace.getChunks()[trouble.index].referencePeriod;
    else
      period = trace.getLostLeaders()[trouble.index].periodSamples;
    // Written as a negation so that a NaN period also falls back to the nominal one, 24000 / 2400
    // = 10 samples at 24000 Hz.
    if (!(period > 0.0))
      period = double(trace.getClock().sampleRate) * nominalLeaderPeriodSeconds;
    // At 10 samples a period this is 2560 samples, 1024 of them before the spot. The floor of 16
    // keeps a tiny period from giving an empty stretch once it is cut to whole samples.
    double span = std::max(troubleFramePeriods * period, 16.0);
    uint64_t lead = uint64_t(span * troubleFrameLead);
    SignalStretch s;
    // Positions are unsigned, so a spot nearer to the start than the lead must stop at 0 and not
    // wrap round.
    s.first = (trouble.sample > lead ? trouble.sample - lead : 0U);
    s.end = s.first + uint64_t(span);
    uint64_t signalEnd = trace.getSignalEnd();
    // Near the end the frame slides back and keeps its length where it can: with span 2560, a spot
    // at 9500 and a signal end of 10000, 8476 to 11036 becomes 7440 to 10000. A signal end of 0
    // sets no limit.
    if (signalEnd > 0U && s.end > signalEnd) {
      s.end = signalEnd;
      s.first = (signalEnd > uint64_t(span) ? signalEnd - uint64_t(span) : 0U);
    }
    return s;
  }

  std::string chunkFailureText(const TapeDecoderTrace& trace,
                               const TapeTraceChunk& chunk)
  {
    switch (chunk.failure) {
    case TapeChunkFailure::none:
      return std::string();
    case TapeChunkFailure::signalEnded:
      return "signal ended";
    case TapeChunkFailure::damagedByte:
      return "count byte out of window";
    case TapeChunkFailure::badCount:
      return "bad count byte";
    case TapeChunkFailure::shortBlock:
      return "short block";
    case TapeChunkFailure::badHeaderLength:
      return "bad header length";
    case TapeChunkFailure::blockFailed:
      break;
    }
    // The chunk's last block decides the text. A chunk without blocks is kept out, as the
    // subtraction would lead to a block that is not its own.
    if (chunk.blockCount > 0U) {
      const TapeTraceBlock& b =
          trace.getBlocks()[chunk.firstBlock + chunk.blockCount - 1U];
      if (b.result == TapeBlockResult::crcMismatch)
        return "CRC mismatch";
      if (b.result == TapeBlockResult::signalEnded)
        return "signal ended";
    }
    return "period out of window";
  }

}  // namespace Tamrovex
