#ifndef TAMROVEX_SIGNALVIEW_SIGNALPLACES_HPP
#define TAMROVEX_SIGNALVIEW_SIGNALPLACES_HPP

#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeRescueReader.hpp"
#include "tapecodec/TapeTrace.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tamrovex {

  // Places in a decoder's trace that a picture of the signal is framed on:
  // the chunks of a file, and the trouble spots (where a chunk failed, and
  // leader tone that gave no chunk). Positions are samples of the decoder's
  // signal (TapeSignal.hpp).

  // Samples [first, end); empty when end <= first.
  struct SignalStretch {
    uint64_t first = 0U;
    uint64_t end = 0U;
    bool isEmpty() const
    {
      return end <= first;
    }
  };

  // The chunks of the trace that a file of the same load was made of: those
  // whose sync ends where the file's header or one of its data chunks lies
  // (TapeFile::headerTime, dataChunkTimes, which are the trace's places to
  // the last bit, to within a sample). In signal order; none for an
  // imported file.
  std::vector<size_t> findFileChunks(const TapeDecoderTrace& trace,
                                     const TapeFile& file);
  // The stretch of a file's own chunks, with the second reader's spans of
  // the same load (none for a load without it): those of findFileChunks,
  // each to where the decoder stopped reading it or to the end of the
  // chunk the second reader read in its place, whichever lies later; and
  // the chunks the second reader added after leader tone that gave no
  // chunk (accepted spans of no trace chunk whose sync lies at one of the
  // file's places), each from the start of that tone (findRecoveredTone;
  // its sync without one) to its end. From the first sample of the leader
  // tone of the first (its sync, when no tone led to it) to the end of the
  // last; and on to the file's error position when that lies beyond. Empty
  // when none of its chunks is found.
  SignalStretch findFileStretch(const TapeDecoderTrace& trace,
                                const std::vector<TapeRescueSpan>& rescueSpans,
                                const TapeFile& file);

  struct SignalTrouble {
    enum class Kind { chunkFailed, lostTone };
    Kind kind;
    // Where it shows: the first sample of the chunk's failure period (the
    // end of the chunk when the signal ended in it); the end of the tone,
    // where the chunk it announced should have begun.
    uint64_t sample;
    size_t index;  // of the chunk, or of the lost tone (getLostLeaders)
    // The second reader read there a chunk with every block correct
    // (findRecoveredChunk, findRecoveredTone).
    bool isRecovered = false;
  };
  // Every trouble spot of the trace, in signal order; with the second
  // reader's spans of the same load, those it recovered marked so.
  std::vector<SignalTrouble> findTroubles(const TapeDecoderTrace& trace);
  std::vector<SignalTrouble>
  findTroubles(const TapeDecoderTrace& trace,
               const std::vector<TapeRescueSpan>& rescueSpans);
  // What an accepted span of the second reader took the place of: the
  // chunk of the trace whose leader, sync or data hold the span's sync (the
  // chunk the decoder read as damaged), or else the last stretch of lost
  // tone that began before the span's sync and ended inside the span (the
  // chunk it added; a chunk too short to break the tone off, such as one
  // without blocks, lies inside that tone's stretch). noPlace for neither,
  // or for a span not accepted.
  constexpr size_t noPlace = ~size_t(0);
  size_t findRecoveredChunk(const TapeDecoderTrace& trace,
                            const TapeRescueSpan& span);
  size_t findRecoveredTone(const TapeDecoderTrace& trace,
                           const TapeRescueSpan& span);
  // The first failure period's start of a failed chunk (see SignalTrouble).
  uint64_t chunkFailureSample(const TapeDecoderTrace& trace,
                              const TapeTraceChunk& chunk);
  // A short stretch around a trouble spot in which single periods can be
  // told apart: 256 of the chunk's reference periods (or the tone's, 0.1 s
  // at nominal speed), with the spot 40 % in. Limited to the signal.
  SignalStretch frameTrouble(const TapeDecoderTrace& trace,
                             const SignalTrouble& trouble);
  // How a chunk failed, in a few words: "CRC mismatch", "period out of
  // window", "signal ended", "count byte out of window", "bad count byte",
  // "short block" or "bad header length"; empty for a chunk read correctly.
  std::string chunkFailureText(const TapeDecoderTrace& trace,
                               const TapeTraceChunk& chunk);

}  // namespace Tamrovex

#endif  // TAMROVEX_SIGNALVIEW_SIGNALPLACES_HPP
