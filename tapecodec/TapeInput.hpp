#ifndef TAMROVEX_TAPECODEC_TAPEINPUT_HPP
#define TAMROVEX_TAPECODEC_TAPEINPUT_HPP

#include "common/ProgressReporter.hpp"
#include "tape/Tape.hpp"
#include "tapecodec/TapeFormat.hpp"
#include "tapecodec/TapeSignal.hpp"
#include "tapecodec/TapeTrace.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tamrovex {

  // A stretch of leader tone that the search for a chunk passed over without
  // finding the chunk it announced: its sync failed, or the tone ended in
  // silence or something else. Times in seconds into the signal.
  struct TapeLostLeader {
    double startTime;
    double endTime;
    // Leader periods counted in it (noise inside it is not counted), and
    // their mean length in seconds.
    double periods;
    double periodSeconds;
  };

  // A stretch of tape signal that the search for a chunk passed over and
  // that belongs to no chunk it found: bit periods without a sync before
  // them (a chunk whose sync was lost, the rest of a chunk that another
  // recording cut into), in blocks whose periods lie within the decoder's
  // windows (doc/tape-signal.md, "Chunks that went missing"). Times in
  // seconds into the signal: the first and the last block of bits.
  struct TapeLostSignal {
    double startTime;
    double endTime;
    // Periods of the blocks of bits counted in it (leader tone inside it
    // and the short gaps that it bridges are not counted).
    double periods;
  };

  // Decodes the Enterprise cassette signal of a tape image (format described
  // in doc/tape-signal.md): half periods, periods, bits, bytes, checksummed
  // blocks and chunks. Every chunk is decoded against the leader tone measured
  // just before it, so recordings of any speed within the timing windows are
  // read.
  //
  // The three-way results of readBlock and readChunk mean: 0 read correctly,
  // 1 read but damaged (timing, count, length or CRC), -1 the signal ended
  // first. Nothing is thrown here; exceptions of the tape pass through.
  //
  // Progress goes to an optional ProgressReporter: 0 at the start, then
  // once per whole percent of the signal read; it is asked whether to stop
  // every 65536 samples (and before the first), so that a Cancel gets
  // through on long images. (A window front end shows it in a progress bar:
  // tapeedit/window/FltkTapeInput.hpp.)
  //
  // Besides the chunks, the decoder reports what it heard between them, for
  // the file assembly to judge (see doc/tape-signal.md, "Chunks that went
  // missing"): stretches of leader tone that led to no chunk, stretches of
  // bit periods that belong to no chunk, where each chunk started
  // and ended, the leader period it was measured against, and whether the
  // signal after its last block went on with bit periods. None of this
  // changes what is decoded.
  //
  // Two optional hooks see what the decoder does, for views and readers of
  // the sound itself; neither changes what is decoded, and while neither is
  // attached the decoder's path per sample is unchanged (it asks for the
  // trace once a byte): a TapeDecoderTrace records where every
  // leader, sync, period, block and chunk lies and how it was read
  // (setTrace), and a TapeSampleObserver sees every sample as it is read
  // (setSampleObserver). See doc/tape-signal.md, "The signal as the decoder
  // reads it".
  class TapeInput {
   public:
    // Takes ownership of tape (which may be null: every read then reports
    // the end of the signal). progress is not owned and may be null. When
    // it asks to cancel, the signal counts as ended from there on and
    // isCancelled() returns true.
    TapeInput(Tape *tape, ProgressReporter *progress = nullptr);
    virtual ~TapeInput();
    // Level (>= 0) of the next sample, or -1 once the signal has ended
    // (4096 samples past the tape's length, or no tape).
    virtual int getSample();
    // Samples up to and including the first one of a different level; -1 at
    // the end of the signal. A level unchanged for 2^30 - 2 samples gives
    // 2^30 - 1.
    int64_t getHalfPeriod();
    // Sum of two half periods (both are always read); -1 if either is -1.
    int64_t getPeriod();
    // Measures the leader tone and finds the sync and the bytes 0x00 0x6A of
    // the next chunk; false at the end of the signal.
    bool search();
    // 0 ... 255; 256 when a period was outside its window; -1 at the end.
    int readByte();
    void resetCRC();
    uint16_t getCRC() const;
    // One block into buf (at least 256 bytes); len gets the bytes stored,
    // also for a damaged or cut-off block.
    int readBlock(unsigned char *buf, unsigned long& len);
    // One chunk into buf (at least 4096 bytes). For a header chunk buf[1] is
    // at most 28 and the name at buf + 2 is always terminated.
    int readChunk(unsigned char *buf, unsigned long& len, bool& isHeader);
    // Seconds of signal read so far (samples read at the tape's sample
    // rate); 0 without a tape.
    double getSignalTime() const;
    // Seconds into the signal of the sync that ended the leader of the chunk
    // last read by readChunk, or -1 when that call found no chunk.
    double getChunkStartTime() const;
    // Seconds into the signal where reading the chunk last read by readChunk
    // stopped (after its last block, or at its damage), or -1 when that call
    // found no chunk.
    double getChunkEndTime() const;
    // Length in seconds of the leader period that the chunk last read was
    // measured against (1/2400 s at nominal speed), or -1 when that call
    // found no chunk.
    double getChunkLeaderPeriod() const;
    // Periods of leader tone that ran up to the sync of the chunk last read
    // by readChunk (its own leader, as the leader tracker counts tone), or 0
    // when no tone led to it (a sync that noise happened to imitate) or that
    // call found no chunk.
    double getChunkLeaderTonePeriods() const;
    // The leader tone of at least minLostLeaderPeriods periods that the last
    // readChunk call passed over before the chunk it found (or before the
    // end of the signal), in signal order.
    const std::vector<TapeLostLeader>& getLostLeaders() const;
    // The stretches of tape signal of at least minLostSignalPeriods periods
    // of bits that the last readChunk call passed over before the chunk it
    // found (or before the end of the signal), in signal order. The found
    // chunk's own leader is not part of any.
    const std::vector<TapeLostSignal>& getLostSignals() const;
    // True when the chunk before the one last read by readChunk was read
    // correctly and the signal right after its last block went on with bit
    // periods instead of its tail or silence: its count byte (which no CRC
    // covers) was probably misread as too small.
    bool previousChunkRanOn() const;
    // True once the cancel flag was seen set.
    bool isCancelled() const;
    // The tape read (null without one), for what it tells of itself after
    // the read, such as where a TZX player stopped (Tape::getEndNote).
    const Tape *getTape() const;

    // Records the decoder's reading into trace from the next sample on
    // (not owned; null detaches). The trace is emptied and given the
    // tape's clock; once the signal has ended (or reading was cancelled),
    // it gets the end and sheds its spare capacity.
    void setTrace(TapeDecoderTrace *trace);
    // Hands every sample read from the next one on to observer (not owned;
    // null detaches), in batches: beginSignal at once, takeSamples for each
    // full batch, and the last batch and endSignal when the signal ends or
    // reading is cancelled. Detaching hands over the pending batch, without
    // endSignal. An observer must stay alive while attached.
    void setSampleObserver(TapeSampleObserver *observer);
    // The tape's sample rate and the delay of a sound file's filter (a
    // clock without rate when there is no tape).
    TapeSignalClock getSignalClock() const;

    // Leader periods that make a stretch of leader tone count as a lost
    // chunk: 0.5 s at nominal speed, far more than the 150-period tail
    // after every chunk.
    static const int minLostLeaderPeriods = 1200;
    // Periods of bits that make a stretch of tape signal count as signal
    // that gave no chunk: 0.5 s at nominal speed, as for leader tone.
    static const int minLostSignalPeriods = 1200;

   private:
    // Follows the leader tone in the half periods that search() reads, in
    // blocks of leaderBlockHalves.
    static const int leaderBlockHalves = 32;
    // The whole periods of such a block.
    static const int leaderBlockPeriods = leaderBlockHalves / 2;
    struct LeaderTracker {
      int64_t halves[leaderBlockHalves];
      int count;
      uint64_t blockStart;
      bool inRun;
      uint64_t runStart;
      uint64_t runEnd;
      uint64_t runBlocks;
      double runSamples;
      double runPeriod;
    };
    // Follows, in the same blocks, the tape signal that is not leader
    // tone (see classifySignalBlock_), for the stretches that gave no
    // chunk. A run is a sequence of blocks of bits, with gaps of at most
    // maxSignalGapBlocks other blocks (but no leader tone) inside it.
    struct SignalRun {
      bool inRun;
      uint64_t start;   // where its first block of bits begins
      uint64_t end;     // where its last block of bits ends
      uint64_t blocks;  // blocks of bits
      int gapBlocks;    // other blocks since its last block of bits
    };
    struct SignalTracker {
      SignalRun run;
      // The runs that ended in this search, kept until it ends: the tone
      // that leads to the sync found is that chunk's leader, and no run may
      // count what lay from its start on (a leader with wow swings near
      // the periods of a run of equal bits).
      std::vector<SignalRun> ended;
      // Where the leader tracker's tone began that its current run of tone
      // continues (runs of tone that follow each other within its gap, as
      // its period swings, are one tone), and the run as it was before
      // that tone's first block.
      uint64_t toneStart;
      SignalRun beforeTone;
      // The leader period (samples) that the windows are judged against:
      // the one measured before the last sync found, else the nominal
      // 1/2400 s; and whether it was measured.
      double reference;
      bool isMeasured;
    };
    enum class SignalBlockKind { bits, leaderTone, other };

    // The tape's length in samples plus 4096, the end of the signal.
    uint64_t signalEnd_() const;
    // getSample's careful path, taken at every 32nd sample and, while an
    // observer is attached, at every sample: progress, cancel, the length
    // of the tape again, and the observer.
    int getCheckedSample_();
    // getSample at the end of the signal: tells the observer and the trace
    // once, and returns -1.
    int endOfSignal_();
    // The observer's pending batch to the observer.
    void flushObserved_();
    // readByte, with the periods recorded into the trace or not.
    template <bool isTraced>
    int readByte_();
    // readBlock without the trace.
    int readBlock_(unsigned char *buf, unsigned long& len);
    // The trace's record of the chunk just read.
    void traceChunk_(uint64_t searchStart, size_t firstBlock, int result,
                     bool isHeader);
    // Asks the progress reporter whether to stop (every 65536 samples).
    void checkCancel_();
    double samplesToSeconds_(uint64_t n) const;
    // The leader tracker's steps: a new search, a half period read by it
    // (ending at samplesRead), and the end of a search, which returns
    // foundSync. A run that ends at the sync the search found is that
    // chunk's own leader.
    void startLeaderTracking_();
    void trackHalfPeriod_(int64_t h);
    // Whether a block of leaderBlockHalves half periods is tone, and its
    // period in samples.
    static bool isToneBlock_(const int64_t *halves, double& period);
    void endLeaderRun_();
    bool stopLeaderTracking_(bool foundSync);
    // The leader tracker's step for a block of tone of the given period.
    void followToneBlock_(double period);
    // The signal tracker's step for the block just completed; the end of
    // its run (kept until the search ends); and the end of the search,
    // which reports the runs long enough, less the found chunk's leader
    // when leaderFound (its tone began at signalTracker.toneStart).
    void trackSignalBlock_(bool isTone, double tonePeriod);
    void endSignalRun_();
    void reportSignalRuns_(bool leaderFound);
    // What a block of leaderBlockHalves half periods is, judged against
    // reference (samples): leader tone, bits, or neither.
    static SignalBlockKind classifySignalBlock_(const int64_t *halves,
                                                bool isTone, double tonePeriod,
                                                double reference,
                                                bool isMeasured);
    // getHalfPeriod for search(), feeding the two checks.
    int64_t searchHalfPeriod_();
    // readChunk after the sync: count byte and blocks.
    int readChunkContents_(unsigned char *buf, unsigned long& len,
                           bool& isHeader);
    // The first periods after a correct chunk: bit periods or not.
    void checkRunOn_(int64_t h);

    std::unique_ptr<Tape> tape;
    uint64_t samplesRead;
    int64_t percentShown;
    ProgressReporter *progress;
    int32_t prevLevel;
    uint16_t crc;
    double averagePeriod;
    uint64_t totalSamples;
    // Sample count at the last sync found by search(), and at the sync of
    // the chunk being read (-1: none).
    uint64_t syncSample;
    double syncLeaderPeriod;       // samples, measured before that sync
    double syncLeaderTonePeriods;  // of tone up to that sync
    int64_t chunkStartSample;
    int64_t chunkEndSample;
    double chunkLeaderPeriod;  // samples; 0 when no chunk
    std::vector<TapeLostLeader> lostLeaders;
    LeaderTracker leaderTracker;
    std::vector<TapeLostSignal> lostSignals;
    SignalTracker signalTracker;
    // The run-on check of the chunk before: the leader period it was read
    // with (0: no check), the periods looked at, and their summed deviation
    // from the leader period.
    double runOnPeriod;
    int64_t runOnFirstHalf;
    int runOnPeriods;
    double runOnDeviation;
    bool ranOn;
    bool cancelled;
    // getSample takes its careful path when samplesRead reaches this.
    uint64_t nextCheckSample;
    // The hooks (not owned), and the observer's batch.
    TapeDecoderTrace *trace;
    bool traceFinished;
    struct ObservedSamples_;
    std::unique_ptr<ObservedSamples_> observed;
    // What the trace takes from the search, a block and a chunk (kept
    // whether or not a trace is attached, once per unit): the sync's length
    // in samples, the ends of the tone that led to it, and its first
    // period in the trace; the last block's length byte, CRCs (-1: not
    // read) and result; the count byte and the failure of the last chunk.
    int64_t syncHalfPeriods;
    uint64_t syncLeaderStart;
    uint64_t syncLeaderEnd;
    size_t syncFirstPeriod;
    int blockLengthByte;
    int blockCRCComputed;
    int blockCRCRead;
    TapeBlockResult blockResult;
    int chunkCountByte;
    TapeChunkFailure chunkFailure;

    TapeInput(const TapeInput&) = delete;
    TapeInput& operator=(const TapeInput&) = delete;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPEINPUT_HPP
