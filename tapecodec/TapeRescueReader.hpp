#ifndef TAMROVEX_TAPECODEC_TAPERESCUEREADER_HPP
#define TAMROVEX_TAPECODEC_TAPERESCUEREADER_HPP

#include "common/ProgressReporter.hpp"
#include "tape/TapeImage.hpp"
#include "tapecodec/TapeInput.hpp"
#include "tapecodec/TapeSignal.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tamrovex {

  class TapeDeclickedSignal;
  struct TapeBitMeasure;

  // The second reader: reads again, from the sound itself, the chunks that
  // the standard decoder read as damaged and the stretches where it heard
  // leader tone but found no chunk (doc/tape-signal.md, "The second
  // reader"). It follows the speed from bit to bit, decides each bit from
  // its whole period against both period shapes, follows the level, tries
  // both polarities, and accepts a chunk only when every block matches its
  // CRC at its own place (its bit offset from the sync, every block before
  // the last of a data chunk 256 bytes long whatever its length byte reads)
  // and the chunk's structure holds. Blocks of several readings are
  // combined only where their places in the signal meet. A block that fails
  // its CRC in every reading is read again with up to four of its least
  // confident bits turned (TapeBitTurner). At most maxCandidatesPerBlock
  // readings of a block, turned ones included, are checked against its
  // CRC, so that a chunk is accepted with a wrong block with a chance of at
  // most its candidates x 2^-16 (22 x 2^-16 < 3.4e-4 per block).

  // What the second reader did on one image; summed over the stretches.
  struct TapeRescueStats {
    uint64_t stretchesTried = 0U;   // damaged chunks and lost tone re-read
    uint64_t chunksRecovered = 0U;  // of them, read with every block correct
    // Blocks of those stretches that got at least one candidate reading,
    // the readings checked against a CRC, and the blocks of the chunks
    // recovered.
    uint64_t damagedBlocksTried = 0U;
    uint64_t candidatesTried = 0U;
    uint64_t blocksAccepted = 0U;
    // Block readings that matched their CRC only with turned bits (each
    // counted once among the candidates).
    uint64_t blocksTurned = 0U;
    uint64_t samplesRead = 0U;  // samples of the signal read again
    // Stretches left alone because the work cap of the image was reached.
    uint64_t stretchesSkipped = 0U;
  };

  // One readChunk call of the standard decoder, as the file assembly takes
  // it (the values of TapeInput's getters after the call), so that the
  // second reader can replace or add chunks before the files are built.
  struct TapeChunkRecord {
    int result = -1;  // readChunk's: 0, 1 or -1
    bool isHeader = false;
    // The chunk's bytes as readChunk left them in its buffer: for a data
    // chunk the length bytes stored, for a header chunk at least 32 bytes
    // (the flags, the name length and the terminated name).
    std::vector<unsigned char> bytes;
    unsigned long length = 0UL;  // readChunk's len
    double startTime = -1.0;     // getChunkStartTime
    double endTime = -1.0;       // getChunkEndTime
    double leaderPeriod = -1.0;  // getChunkLeaderPeriod
    double leaderTonePeriods = 0.0;
    double signalTime = 0.0;  // getSignalTime
    std::vector<TapeLostLeader> lostLeaders;
    std::vector<TapeLostSignal> lostSignals;  // getLostSignals
    bool previousRanOn = false;
    // Read by the second reader (every block checked by its CRC).
    bool isRecovered = false;

    // Whether the second reader has work here: a damaged chunk that leader
    // tone led to, tone without a chunk before it, or bits after the
    // chunk before it.
    bool needsSecondReader() const;

    // The record of the call just made on input, with its buffer.
    static TapeChunkRecord fromInput(const TapeInput& input, int result,
                                     const unsigned char *buf,
                                     unsigned long len, bool isHeader);
  };

  // What the second pass decided on one stretch that it read (not on
  // those left alone for the work cap), for views of the signal
  // (TapeReadHooks::rescueSpans). Samples of the decoder's signal.
  struct TapeRescueSpan {
    uint64_t firstSample = 0U;  // the stretch read: [firstSample, endSample)
    uint64_t endSample = 0U;
    // A chunk read there with every block matching its CRC replaced the
    // damaged chunk or was added after the lost tone. False also when a
    // chunk was read but not taken (a correct chunk that ran on, read again
    // with no more bytes).
    bool isAccepted = false;
    // The chunk taken: the same places as TapeRescuedChunk.
    bool isHeader = false;
    uint64_t syncSample = 0U;
    uint64_t chunkEndSample = 0U;
    size_t byteCount = 0U;
    // The blocks of the chunk taken, in order: where each lay in the reading
    // it was taken from (its length byte to the end of its CRC) and which
    // strategy made that reading (0 ... 6, in the order of the strategy
    // table of doc/tape-signal.md). Empty when no chunk was taken.
    struct Block {
      uint64_t firstSample = 0U;
      uint64_t endSample = 0U;
      int strategy = 0;
    };
    std::vector<Block> blocks;
  };

  // A chunk as the second reader read it.
  struct TapeRescuedChunk {
    bool isHeader = false;
    std::vector<unsigned char> bytes;  // the data of all its blocks
    uint64_t syncSample = 0U;          // one past its sync
    uint64_t endSample = 0U;           // one past its last block
    double leaderPeriodSamples = 0.0;  // measured before the sync
    // Each block taken, in order: where it lay in the reading it came from
    // and the strategy of that reading.
    std::vector<TapeRescueSpan::Block> blocks;
  };

  class TapeRescueReader {
   public:
    // Reads from source (not owned; it must outlive the reader).
    explicit TapeRescueReader(TapeSignalSource& source);
    ~TapeRescueReader();

    // Looks for one chunk in the samples [startSample, endSample) of the
    // signal (cut to maxStretchSamples), led by tone of about
    // expectedPeriodSamples (0: the nominal 1/2400 s). True, with chunk
    // filled, when a chunk was read whose count is 0 ... 16 or FF, whose
    // every block matches its CRC where it must lie (block k of a data
    // chunk, k before the last, 2072 bits after the one before it and with
    // the length byte 00; a header block 2 ... 30 bytes, its name length
    // plus 2), whose blocks taken from different readings meet in the
    // signal (each within placeTolerancePeriods of the end of the one
    // before, the readings' syncs as close), and after whose last block no
    // bits follow. Only syncs up to latestSyncSample count: a chunk that
    // begins later is another one. Adds to the statistics either way.
    bool readChunk(uint64_t startSample, uint64_t endSample,
                   double expectedPeriodSamples, TapeRescuedChunk& chunk,
                   uint64_t latestSyncSample = ~uint64_t(0));
    const TapeRescueStats& getStats() const;
    TapeRescueStats& getStats();
    // Readings of one block checked at most, 1 ... maxCandidatesPerBlock
    // (the default): lower when several recordings of one tape are read for
    // merging, so that their candidates for a block add up to at most
    // maxCandidatesPerBlock (TapeMerge::rescueCandidatesOf).
    void setCandidateLimit(int perBlock);
    // Reads the stretches from signal (not owned; null: from the source)
    // instead: the same samples of a sound file, declicked.
    void setDeclickedSignal(TapeDeclickedSignal *signal);

    // Readings of one block checked against its CRC, across every
    // strategy and with turned bits (seven readings and the 15 turned-bit
    // readings of one of them): the chance of accepting a wrong block
    // stays below 22 x 2^-16.
    static constexpr int maxCandidatesPerBlock = 22;
    // Samples of one stretch read at most: 8 MiB per million samples are
    // held while it is read (the running sum of the values, and the edges).
    static constexpr uint64_t maxStretchSamples = uint64_t(1) << 21;
    // How far, in leader periods, two readings may place one edge apart
    // (the strategies start periods at different edges, half a period
    // apart, and smooth differently): a block read a whole block away from
    // its place lies at least 2072 x 0.8 x 0.6 = 995 leader periods off
    // (all 1 bits at the fastest reference allowed).
    static constexpr double placeTolerancePeriods = 32.0;

   private:
    struct Strategy;
    struct Edges;
    struct Cursor;
    struct Lanes;
    struct Reading;
    // The strategies, in the order they are tried.
    static const Strategy *strategies_();

    // Fills sums_ from the source; false when nothing could be read.
    bool loadStretch_(uint64_t startSample, uint64_t endSample);
    bool loadDeclicked_(uint64_t startSample, size_t n);
    // Takes out of the stretch's values, in place, their running mean over
    // width samples (odd; about one leader period): hum and its harmonics
    // below the tone, which shift the zero crossings and the envelope.
    void cancelHum_(size_t width);
    // The edges of the stretch seen through a moving average of width
    // samples.
    void findEdges_(size_t width, double expectedPeriod, Edges& edges) const;
    // The integral of the stretch's values over [a, b) (samples).
    double integral_(double a, double b) const;
    double integralTo_(double x) const;
    // One bit, and when doubts is not null its doubt appended to it.
    int readBit_(Cursor& c, const Strategy& s, const Lanes& l, uint16_t& crc,
                 std::vector<float> *doubts) const;
    // Where the bit's period ends: the edge it takes, moving c's edge and
    // phase; the edge's index, or starts.size() for none.
    size_t followEdge_(Cursor& c, const Strategy& s, const Lanes& l,
                       double ratio) const;
    // Whether the period measured in m holds, besides its own bit, a 1
    // that lost most of its samples; m's bit then becomes the first of the
    // two, c holds the second for the next call and starts the next period
    // at end.
    bool restoreBit_(Cursor& c, TapeBitMeasure& m, double end) const;
    int readByte_(Cursor& c, const Strategy& s, const Lanes& l, uint16_t& crc,
                  std::vector<float> *doubts = nullptr) const;
    // One strategy over the stretch: the first chunk it reads after a sync.
    bool readWith_(const Strategy& s, const Lanes& l, double expectedPeriod,
                   Reading& r) const;
    bool readContents_(Cursor& c, const Strategy& s, const Lanes& l,
                       Reading& r) const;
    bool tailHasBits_(const Cursor& c, const std::vector<double>& e) const;
    // Tries the turned-bit readings of the blocks that failed their CRC,
    // within the candidates left to each block; true when the readings
    // then make a chunk that is accepted.
    bool turnBits_(std::vector<Reading>& readings, int *candidates,
                   TapeRescuedChunk& chunk);
    // The readings so far, combined block by block; true when they make a
    // chunk that is accepted.
    bool combine_(const std::vector<Reading>& readings,
                  TapeRescuedChunk& chunk) const;
    // Takes each block of the chunk that the readings of group (one count,
    // one sync) make, from a reading in which it matches its CRC where the
    // block before it ended; true when every block and the tail hold.
    bool placeBlocks_(const std::vector<const Reading *>& group,
                      double tolerance, TapeRescuedChunk& chunk) const;
    uint64_t toStretchSample_(double position) const;

    TapeSignalSource& source_;
    TapeRescueStats stats_;
    uint64_t stretchStart_;
    int candidateLimit_;
    TapeDeclickedSignal *declicked_;
    // The last place of the stretch (in its samples) where a sync counts.
    double latestSync_;
    // sums_[k]: the sum of the stretch's first k values.
    std::vector<double> sums_;
    std::vector<float> buffer_;

    TapeRescueReader(const TapeRescueReader&) = delete;
    TapeRescueReader& operator=(const TapeRescueReader&) = delete;
  };

  // The second pass over one image: re-reads, through a signal source on
  // the image (the one the decoder read; a sound file played one sample a
  // frame through one source opened without the filter, declicked and then
  // filtered as the decoder filters it), every damaged chunk of records
  // that leader tone led to, the chunk before one that ran on, and every
  // stretch of lost leader tone, and replaces or adds the chunks it
  // recovers (result 0, isRecovered set; positions in the signal's seconds
  // as the decoder gives them). Reads at most twice the signal's length
  // plus maxStretchSamples in all; the image is opened once, and a clean
  // tape (nothing flagged) not at all. Returns false when progress asked to
  // cancel; the records are then of no use. spans (may be null) gets what
  // was decided on each stretch read, in the order read; nothing decided
  // changes with it. candidateLimit: readings of one block checked at most
  // (TapeRescueReader::setCandidateLimit).
  bool rescueTapeChunks(
      std::vector<TapeChunkRecord>& records, const TapeImage& image,
      ProgressReporter *progress, TapeRescueStats& stats,
      std::vector<TapeRescueSpan> *spans = nullptr,
      int candidateLimit = TapeRescueReader::maxCandidatesPerBlock);

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPERESCUEREADER_HPP
