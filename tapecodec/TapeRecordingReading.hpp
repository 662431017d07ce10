#ifndef TAMROVEX_TAPECODEC_TAPERECORDINGREADING_HPP
#define TAMROVEX_TAPECODEC_TAPERECORDINGREADING_HPP

#include "common/ProgressReporter.hpp"
#include "tape/TapeImage.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeRescueReader.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace Tamrovex {

  class TapeDecoderTrace;
  class TapeFiles;

  // One block of a chunk as one recording gave it: its bytes when it was
  // read correctly (every period in its window and the CRC matching), else
  // its bit periods from the length byte through the CRC as ratios to the
  // chunk's reference period, as far as the signal gave them.
  struct TapeBlockReading {
    bool isCorrect = false;
    std::vector<uint8_t> data;  // of a damaged block: its bits as decided
    // Only for a damaged block: its periods from ratiosFirst on (as many as
    // the signal gave), with up to marginPeriods before and after them.
    std::vector<float> ratios;
    size_t ratiosFirst = 0U;
    size_t ratiosCount = 0U;
    // The search for it after a damaged block, out of step, found nothing.
    bool stepSearchFailed = false;
    // Its first period is where the block begins: false after a damaged
    // block that lost the step (a half period made or swallowed) when the
    // search did not find the step again.
    bool startsInStep = true;
    // Of a damaged block: per period from its length byte on, the bit where
    // the reading is sure of it at its place, else -1 (see sureBits).
    std::vector<int8_t> sure;
    // Of a damaged block whose damage lost the step: the bits it is sure of
    // after the damage, per period of the reading (-1 elsewhere), which lie
    // about afterShift periods further on in the block (from the damaged
    // stretch's length, as the search for the next block takes it), give
    // or take afterWindow.
    std::vector<int8_t> sureAfter;
    int afterShift = 0;
    int afterWindow = 0;

    // The bits this reading is sure of, per period from the length byte on
    // (-1 where it is not): every bit of a correct block; of a damaged one
    // the periods clearly in their windows (TapeBlockCombiner::sureBit)
    // more than 32 periods before its first period out of window, and more
    // than 32 after its last one only when it starts in step and no period
    // of it shows a half period made or swallowed (all of them when none is
    // out of window). Two readings of one block that are sure of different
    // bits at one place are readings of two different blocks.
    std::vector<int8_t> sureBits() const;
    // Of a block still damaged: at most this many readings of it were
    // checked against its CRC by the second reader of this recording (0
    // when it was off or tried nothing), which the bit combination must
    // leave out of its own chances.
    int rescueCandidates = 0;
  };

  // One chunk as one recording gave it. A lost chunk stands where the
  // recording's timing shows that one went missing without a trace (see
  // doc/tape-signal.md, "Two data chunks too far apart"); it holds nothing.
  struct TapeChunkReading {
    bool isLost = false;
    bool isHeader = false;
    // The count byte when it was read in its window (0 ... 16, 0xFF), else
    // -1; countAsRead is its value from the bits as decided.
    int count = -1;
    int countAsRead = -1;
    bool isCorrect = false;  // the decoder read it as correct
    // Bits went on after its last block: its count was misread, and blocks
    // are missing although every block read is correct. It is not correct
    // as a whole, and its count counts for nothing.
    bool isCountMisread = false;
    std::vector<TapeBlockReading> blocks;
    double imageSeconds = -1.0;  // of its sync
  };

  // A place where the file list of one recording noted that data was lost
  // (tapeNoteSaysDataLost), other than bits after a chunk (that chunk is
  // marked isCountMisread): its time in the image, the kind and the text.
  struct TapeLostData {
    double imageSeconds = -1.0;
    TapeNoteKind kind = TapeNoteKind::other;
    std::string text;
  };

  // A file as one recording gave it: a header chunk (or none, when the
  // data came without one) and the data chunks up to one that holds fewer
  // than 4096 bytes, or up to the next header.
  struct TapeFileReading {
    bool hasHeader = false;
    TapeChunkReading header;
    std::vector<TapeChunkReading> chunks;
  };

  // How a recording is read: whether its second reader runs, and (for a
  // recording given by name) the sound file options of readTapeImage.
  struct TapeRecordingOptions {
    bool secondReader = true;
    // The second reader's readings of one block checked at most: this
    // recording's share of the candidates a block may have across all the
    // recordings merged (TapeMerge::rescueCandidatesOf); 0: no second
    // reader for this recording.
    int rescueCandidatesPerBlock = TapeRescueReader::maxCandidatesPerBlock;
    int soundFileChannel = 0;
    float minFreq = 600.0f;   // Hz
    float maxFreq = 3000.0f;  // Hz
  };

  // Reads one recording for merging (doc/tape-signal.md, "Merging
  // recordings"): a TapeImageReader reads it with a decoder trace (and with
  // the second reader unless options.secondReader is off), and each
  // chunk is taken from the trace, except a damaged one that no leader tone
  // of at least TapeInput::minLostLeaderPeriods led to (noise imitating a
  // sync, as the file list judges it). A chunk that the decoder stopped
  // reading at its damage is read on from there through the signal source with
  // the same reference period and windows, up to its count (16 blocks when the
  // count is unreadable, fewer when the tail tone comes first; at most
  // maxContinuedPeriods periods), so that other recordings can be combined
  // with the rest of it. After a damaged block the half periods are paired
  // the other way when that puts clearly more periods into their windows,
  // and after one that shows a half period made or swallowed (by noise or
  // a dropout) the next full block is looked for within maxStepHalves half
  // periods of where the damaged stretch's length puts it: 2 x 256 + 1
  // pairings, each passing by chance with 2^-24 (its length byte 00 and its
  // CRC), as likely as two candidates of the bit combination. Files that the
  // file list reads as good (also those that a later reader recovers) replace
  // what the trace gave for their chunks. The second reader's statistics give
  // no count per block: each block left damaged is charged the most that any
  // one block of the recording can have had (rescueCandidates). What the file
  // list noted as data lost is kept (getLostData), so that merging can tell
  // whether another recording holds it.
  //
  // Failures are those of TapeImageReader::read and of the signal source.
  class TapeRecordingReading {
   public:
    static constexpr size_t maxContinuedPeriods = 34000U;
    // After a damaged block, the next full block is looked for up to this
    // many half periods either way from where it should begin.
    static constexpr int maxStepHalves = 256;
    // Periods kept around a damaged block's own.
    static constexpr size_t marginPeriods = 8U;

    // Blocks looked for again after a damaged block, and those found; the
    // second reader's blocks that got a candidate, its candidates, and the
    // blocks of the chunks it recovered.
    struct Counts {
      unsigned long stepSearches = 0UL;
      unsigned long stepsFound = 0UL;
      unsigned long rescueBlocks = 0UL;
      unsigned long rescueCandidates = 0UL;
      unsigned long rescueAccepted = 0UL;
    };

    // Reads the image as identified (its sound options as they are; those
    // of options are not used), opening it for the decoder and again only
    // for the second reader and for chunks read on after their damage.
    TapeRecordingReading(const TapeImage& image,
                         const TapeRecordingOptions& options,
                         ProgressReporter *progress);
    // Identifies fileName with the sound options of options (the filter
    // on), then reads it as above.
    TapeRecordingReading(const std::string& fileName,
                         const TapeRecordingOptions& options,
                         ProgressReporter *progress);
    ~TapeRecordingReading();
    // False when progress asked to cancel.
    bool wasRead() const;
    const std::vector<TapeFileReading>& getFiles() const;
    const Counts& getCounts() const;
    // In signal order.
    const std::vector<TapeLostData>& getLostData() const;
    const std::string& getFileName() const;

   private:
    void readChunks_(const TapeDecoderTrace& trace);
    void overlayGoodFiles_(TapeFiles& files);
    void chargeRescueCandidates_(const TapeRescueStats& stats);
    void keepLostData_(TapeFiles& files,
                       const std::vector<TapeFileNote>& unplacedNotes);
    void keepLostNote_(const TapeFileNote& note);
    size_t placeCorrect_(double t, int count,
                         std::vector<std::vector<uint8_t>> blocks);
    void groupFiles_();

    TapeImage image;
    TapeRecordingOptions options;
    bool read;
    std::vector<TapeChunkReading> chunks;  // in signal order
    // Per chunk: where it ended, and its leader period (seconds).
    std::vector<double> chunkEnds;
    std::vector<double> leaderPeriods;
    std::vector<TapeFileReading> files;
    std::vector<TapeLostData> lostData;
    Counts counts;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPERECORDINGREADING_HPP
