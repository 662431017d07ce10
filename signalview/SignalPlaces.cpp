// Places in the decoder's trace that pictures are framed on.

#include "signalview/SignalPlaces.hpp"

#include <algorithm>

namespace Tamrovex {

  // Periods shown around a trouble spot, and the share of them before it.
  static const double troubleFramePeriods = 256.0;
  static const double troubleFrameLead = 0.4;
  // The nominal leader period at the native image's 24000 Hz, in seconds.
  static const double nominalLeaderPeriodSeconds = 1.0 / 2400.0;

  // A chunk belongs to the file when its sync end, turned into image seconds, equals one of the
  // file's times exactly. There is no tolerance, so both sides must come from the same clock
  // conversion; a time rounded on the way would match nothing.
  std::vector<size_t> findFileChunks(const TapeDecoderTrace& trace,
                                     const TapeFile& file)
  {
    std::vector<double> times(file.dataChunkTimes);
    // A negative headerTime stands for no header, so only the data chunks are looked up then.
    if (file.headerTime >= 0.0)
      times.push_back(file.headerTime);
    std::vector<size_t> found;
    const std::vector<TapeTraceChunk>& chunks = trace.getChunks();
    const TapeSignalClock& clock = trace.getClock();
    for (size_t i = 0; i < chunks.size(); i++) {
      double t = clock.imageSeconds(chunks[i].syncEnd);
      if (std::find(times.begin(), times.end(), t) != times.end())
        found.push_back(i);
    }
    return found;
  }

  SignalStretch findFileStretch(const TapeDecoderTrace& trace,
                                const TapeFile& file)
  {
    SignalStretch s;
    std::vector<size_t> found = findFileChunks(trace, file);
    // The default stretch [0, 0) counts as empty, which is how a file without chunks in the trace
    // is reported.
    if (found.empty())
      return s;
    const TapeTraceChunk& first = trace.getChunks()[found.front()];
    const TapeTraceChunk& last = trace.getChunks()[found.back()];
    // With zero leader periods there is no tone whose startSample could be used, so the sync opens
    // the stretch.
    s.first = (first.leader.periods > 0.0 ? first.leader.startSample
                                          : first.syncStart);
    s.end = last.endSample;
    if (file.errorTime >= 0.0) {
      // The error position can only lengthen the stretch. One that lies beyond the end of the
      // signal is ignored, not cut to it.
      uint64_t e = trace.getClock().sampleAtImageSeconds(file.errorTime);
      if (e > s.end && e <= trace.getSignalEnd())
        s.end = e;
    }
    return s;
  }

  uint64_t chunkFailureSample(const TapeDecoderTrace& trace,
                              const TapeTraceChunk& chunk)
  {
    // One past the chunk's last period. With firstPeriod 1000 and periodCount 50, a failurePeriod
    // of 1049 gives that period's start, while 1050 falls through to the chunk's endSample. The
    // second test keeps the index within the periods the trace holds.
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
      // The range is open at its start and closed at its end: where one chunk ends on the sample
      // at which the next begins, a sync on that sample goes to the earlier chunk. The first match
      // wins.
      if (span.syncSample > a && span.syncSample <= c.endSample)
        return i;
    }
    return noPlace;
  }

  size_t findRecoveredTone(const TapeDecoderTrace& trace,
                           const TapeRescueSpan& span)
  {
    // Chunks take precedence, so a span is credited to a chunk or to a tone but never to both.
    if (!span.isAccepted || findRecoveredChunk(trace, span) != noPlace)
      return noPlace;
    const std::vector<TapeTraceLeader>& lost = trace.getLostLeaders();
    size_t found = noPlace;
    // The loop runs on after a match, since the last tone that qualifies is the one wanted.
    for (size_t i = 0; i < lost.size(); i++) {
      if (lost[i].endSample >= span.firstSample
          && lost[i].endSample <= span.syncSample)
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
        bool isChunk = (t.kind == SignalTrouble::Kind::chunkFailed);
        // Chunk and tone indexes count separately, so the kind decides which one to compare.
        // noPlace equals no real index, and a span that recovered nothing therefore marks nothing.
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
    // Chunks were added before tones, and the stable sort keeps that order for troubles on the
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
    double period = 0.0;
    if (trouble.kind == SignalTrouble::Kind::chunkFailed)
      period = trace.getChunks()[trouble.index].referencePeriod;
    else
      period = trace.getLostLeaders()[trouble.index].periodSamples;
    // Written as a negation so that a NaN takes the nominal period too, like zero or a negative
    // length. At 24000 Hz that is about 10 samples.
    if (!(period > 0.0))
      period = double(trace.getClock().sampleRate) * nominalLeaderPeriodSeconds;
    // A period of 10 samples gives a span of 2560 and a lead of 1024, so a spot at sample 5000 is
    // framed as [3976, 6536). The minimum of 16 keeps very short periods from giving a stretch of
    // almost nothing.
    double span = std::max(troubleFramePeriods * period, 16.0);
    uint64_t lead = uint64_t(span * troubleFrameLead);
    SignalStretch s;
    s.first = (trouble.sample > lead ? trouble.sample - lead : 0U);
    s.end = s.first + uint64_t(span);
    uint64_t signalEnd = trace.getSignalEnd();
    // Near the end the frame is moved back, not shortened, and the spot then lies further right
    // than 40 %. With a signal end of 6000 the example becomes [3440, 6000). Only a signal shorter
    // than the span gives a narrower frame.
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
    // A failed block is described by the last block recorded for the chunk. Without the test, a
    // chunk with no blocks could index one before its firstBlock.
    if (chunk.blockCount > 0U) {
      const TapeTraceBlock& b =
          trace.getBlocks()[chunk.firstBlock + chunk.blockCount - 1U];
      if (b.result == TapeBlockResult::crcMismatch)
        return "CRC mismatch";
      if (b.result == TapeBlockResult::signalEnded)
        return "signal ended";
    }
    // Reached for a chunk without blocks as well as for a last block with any other result.
    return "period out of window";
  }

}  // namespace Tamrovex
