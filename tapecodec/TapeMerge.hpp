#ifndef TAMROVEX_TAPECODEC_TAPEMERGE_HPP
#define TAMROVEX_TAPECODEC_TAPEMERGE_HPP

#include "common/ProgressReporter.hpp"
#include "tapecodec/TapeBlockCombiner.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeRecordingReading.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Tamrovex {

  // Where one chunk of a merged file (or its header) came from: the
  // recordings (0-based, in the order they were added, ascending) that gave
  // its blocks; whether a block had to be combined bit by bit from several
  // readings; whether a block is still damaged (or the chunk missing in
  // every recording).
  struct TapeMergeSource {
    std::vector<int> recordings;
    bool isCombined = false;
    bool isDamaged = false;
  };

  enum class TapeMergeResult {
    direct,  // one recording read the whole file correctly
    merged,  // correct only from the chunks and blocks of several
    damaged  // still damaged or incomplete
  };

  struct TapeMergedFile {
    // Name, flags and data; hasErrors and isComplete as the file list
    // marks a damaged or incomplete file. It has no positions (they differ
    // between recordings), and its notes say what the merge saw.
    TapeFile file;
    TapeMergeResult result = TapeMergeResult::damaged;
    int directRecording = -1;  // for a direct result
    bool hasHeader = false;
    TapeMergeSource header;
    std::vector<TapeMergeSource> chunks;
    std::vector<int> recordings;  // those that held a copy of it
  };

  struct TapeMergeNode;
  struct MergedPlace;
  struct LossLocation;

  // A chunk of a recording as a loss is placed among them: its sync (image
  // seconds), its file in the recording, the merged file it went into, and
  // whether its file in the recording never ended (its last chunk full or
  // damaged).
  struct LossPlace {
    double seconds;
    size_t file;
    size_t node;
    bool isFileOpen;
  };

  // Merges several recordings of one tape into one list of files
  // (doc/tape-signal.md, "Merging recordings"), each chunk and block taken
  // from a recording where it reads correctly.
  //
  // Files are matched across recordings by their order, their names and
  // the order of their chunks, never by time. Two copies are merged only
  // when every block that reads correctly in both is identical, every bit
  // that two readings of a block are sure of (TapeBlockReading::sureBits)
  // is the same, and chunks lie opposite each other; otherwise they stay two
  // files, and a note on each says that the other version differs. A block
  // that no recording read correctly is combined from its readings
  // (TapeBlockCombiner); the data of a block that stays damaged is its
  // reading with the most bits. The recordings are merged in an order of
  // their own (the most blocks read correctly first, then by a digest of
  // what they read), so that the files and notes do not depend on the order
  // they were added in; where several recordings read a block correctly, the
  // first one added is named. What a recording's file list noted as lost
  // and no other recording holds is noted on the merged file where it lies
  // (a note whose kind says data was lost), and leaves a file damaged when it
  // lies within it.
  class TapeMerge {
   public:
    TapeMerge();
    ~TapeMerge();
    // Reads a recording (see TapeRecordingReading); false when progress
    // asked to cancel, and nothing was added. Failures are those of
    // TapeImageReader::read and of the signal source. Each recording's second
    // reader may try options.rescueCandidatesPerBlock readings of a block (6,
    // as tape list does): a block that n recordings hold has had at most 6 n
    // candidates, the combination's included.
    bool addRecording(const TapeImage& image,
                      const TapeRecordingOptions& options,
                      ProgressReporter *progress);
    // The same for a recording given by name, identified with the sound
    // options of options.
    bool addRecording(const std::string& fileName,
                      const TapeRecordingOptions& options,
                      ProgressReporter *progress);
    int getRecordingCount() const;
    // The files of all recordings added, merged, in tape order.
    std::vector<TapeMergedFile> merge();
    // The counts of the bit combination over the merge.
    const TapeBlockCombiner::Stats& getStats() const;
    // The searches for blocks out of step over all recordings added, the
    // blocks they found, and the second readers' counts summed.
    TapeRecordingReading::Counts getStepCounts() const;

   private:
    void mergeFile_(const TapeMergeNode& node, TapeMergedFile& out);
    // Notes, on the merged files, what a recording's file list noted as
    // lost data where no other recording holds a good chunk in its place;
    // a loss within a file leaves it damaged.
    void noteLostData_(const std::vector<TapeMergeNode>& nodes,
                       const std::vector<size_t>& order,
                       std::vector<TapeMergedFile>& out) const;
    void noteLoss_(int recording, const TapeLostData& d,
                   const LossLocation& where,
                   const std::vector<MergedPlace>& places,
                   std::vector<TapeMergedFile>& out) const;

    std::vector<std::unique_ptr<TapeRecordingReading>> recordings;
    TapeBlockCombiner combiner;

    TapeMerge(const TapeMerge&) = delete;
    TapeMerge& operator=(const TapeMerge&) = delete;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPEMERGE_HPP
