#ifndef TAMROVEX_TAPECODEC_TAPEFILE_HPP
#define TAMROVEX_TAPECODEC_TAPEFILE_HPP

#include "common/ProgressReporter.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tamrovex {

  class TapeDecoderTrace;
  class TapeSampleObserver;
  struct TapeRescueStats;
  struct TapeRescueSpan;

  // What a read of an image (TapeImageReader::read, TapeFiles::
  // readTapeImage) hands to the decoder besides the image,
  // for views and readers of the sound (see TapeInput::setTrace and
  // setSampleObserver): a trace to fill and an observer of every sample;
  // and a list that gets what the second reader decided on each stretch it
  // read (TapeRescueSpan; left as it is when the second reader is off or
  // had nothing to do). Any may be null; none is owned, and none changes
  // what is decoded.
  struct TapeReadHooks {
    TapeDecoderTrace *trace = nullptr;
    TapeSampleObserver *sampleObserver = nullptr;
    std::vector<TapeRescueSpan> *rescueSpans = nullptr;
  };

  // Something the signal showed near a file that the file's data and marks
  // do not tell: a chunk heard but not read, a header whose data never
  // came, a chunk that went on after its last block. timeSeconds is the
  // place in the image, like the file's own positions (-1 for none).
  //
  // kind says what the note is about, as a code that scripts can rely on
  // (tapeNoteKindCode); the text is for people and may say more.
  enum class TapeNoteKind {
    other,               // none of those below (set by code outside the list)
    lostLeader,          // leader tone that gave no chunk
    missingChunk,        // two data chunks too far apart: one is missing
    bitsRunOn,           // bits after the last block: blocks are missing
    headerWithoutData,   // a correct header whose data never came
    damagedChunk,        // a damaged chunk that gave no data
    damagedHeader,       // a damaged header chunk
    signalWithoutChunk,  // tape signal (leader or bit periods) that gave no
                         // chunk
    versionsKeptApart    // merging: same name, copies that do not merge
  };

  struct TapeFileNote {
    double timeSeconds;
    std::string text;
    TapeNoteKind kind = TapeNoteKind::other;
  };

  // The stable code of a kind of note ("lost-leader", "missing-chunk", ...).
  const char *tapeNoteKindCode(TapeNoteKind kind);
  // Whether a note of this kind says that data of the tape was lost: a
  // chunk heard but not read, or not heard where one must have been.
  bool tapeNoteSaysDataLost(TapeNoteKind kind);

  // One file as it travels on an Enterprise cassette.
  class TapeFile {
   public:
    // Empty name, no data, hasErrors false, isComplete true, flags 0xFF,
    // no positions.
    TapeFile();
    // Stores name stripped of surrounding white space, cut to 28 characters,
    // in upper case, with every character other than A-Z 0-9 . - _ replaced
    // by '_'.
    void setFileName(const std::string& name);
    // The name in lower case, or "__unnamed_file__" for an empty name.
    std::string getFileName() const;

    std::string fileName;  // as the tape header carries it
    std::vector<unsigned char> fileData;
    bool hasErrors;   // decoded from a damaged or cut-off signal
    bool isComplete;  // correct header and all data chunks
    // Chunks of it were read by the second reader (TapeFiles::
    // setSecondReader), every block checked by its CRC; a file that is
    // still damaged keeps hasErrors and may be partly recovered.
    bool isRecovered;
    uint8_t headerFlags;  // 0x00, or 0xFF for any other value
    // Where the file was found in the signal it was decoded from, in seconds:
    // the sync ending the leader of its header chunk and of each data chunk
    // read, and the point where reading a damaged or cut-off chunk stopped
    // (the next header, for a file cut off by one). -1 or empty where there
    // is none, such as for an imported file.
    double headerTime;
    std::vector<double> dataChunkTimes;
    double errorTime;
    // What the signal showed around the file, in signal order; none for an
    // imported file. Stretches that belong to no file are noted on the file
    // they interrupt, else on the file before them (the first file of the
    // image when none is before them).
    std::vector<TapeFileNote> notes;
  };

  // The tape editor's document: an ordered list of files, each owned by the
  // list. Operations taking an index ignore one out of range. Failures are
  // thrown as Exception: "invalid file name", "error opening file",
  // "error writing file - is the disk full ?", and those of the tape images.
  class TapeFiles {
   public:
    TapeFiles();
    virtual ~TapeFiles();
    int getFileCount() const;
    // Null when index is out of range. Valid until a file is removed.
    TapeFile *getFile(int index);
    // Decodes a tape image of any supported kind and appends its files. For
    // a sound file, soundFileChannel is the channel read and minFreq ...
    // maxFreq (Hz) the band-pass filter.
    //
    // Besides the marks of damaged chunks, a file gets hasErrors, loses
    // isComplete and has errorTime at the trouble when the signal shows
    // that part of it was not read although every chunk that was read is
    // correct: leader tone without a chunk between its chunks, tape signal
    // of bit periods that belongs to no chunk between them, two data
    // chunks too far apart for none to be missing between them, or bits
    // going on after the last block of one of its chunks. These only add
    // marks and notes; which chunks make a file is unchanged.
    //
    // progress (not owned, may be null) follows the decoder (see
    // TapeInput). Returns true when the image was read to its end. When
    // progress asks to cancel, the read stops within 65536 samples, the
    // files this call had added are removed again, and false is returned.
    //
    // hooks (may be null) attach a trace and a sample observer to the
    // decoder for this image, from its first sample on; after a cancel the
    // trace holds what was read up to there.
    //
    // With the second reader on (setSecondReader), the damaged chunks and
    // the stretches of leader tone without a chunk are read again from the
    // sound before the files are built (TapeRescueReader.hpp); what it
    // recovers counts as read correctly, and its files get isRecovered.
    // The chunks the standard decoder read correctly stay as they are.
    //
    // The image is identified once (identifyTapeImage, the filter on) and
    // read by a TapeImageReader, whose files are then appended: the list
    // itself decodes nothing. A failure of reading the image leaves the
    // files read before it in the list, and passes on.
    bool readTapeImage(const char *fileName, ProgressReporter *progress,
                       int soundFileChannel, float minFreq, float maxFreq,
                       const TapeReadHooks *hooks = nullptr);
    // Appends files (those a TapeImageReader read), in their order.
    void appendFiles(std::vector<std::unique_ptr<TapeFile>> newFiles);
    // Whether readTapeImage runs the second reader; off by default, so that
    // it gives the standard decoder's result. candidatesPerBlock: its
    // readings of one block checked at most (lower for one of several
    // recordings merged; TapeRescueReader::setCandidateLimit).
    // The default, 22, is all it may try
    // (TapeRescueReader::maxCandidatesPerBlock).
    void setSecondReader(bool isEnabled, int candidatesPerBlock = 22);
    bool getSecondReader() const;
    // What the second reader did in the last readTapeImage call (all zero
    // when it was off or found nothing to do).
    const TapeRescueStats& getRescueStats() const;
    // Notes of the last readTapeImage call that no file could carry, because
    // that image gave no file.
    const std::vector<TapeFileNote>& getUnplacedNotes() const;
    // Writes all files, in list order, as a new native tape image. Returns
    // false, writing nothing, when the file exists and overwrite is false.
    bool writeTapeImage(const char *fileName, bool overwrite);
    // Appends the raw bytes of a disk file, named after its file name part.
    void importFile(const char *fileName);
    // Writes one file's raw bytes. Returns false, writing nothing, when the
    // file exists and overwrite is false; true for an index out of range.
    bool exportFile(int index, const char *fileName, bool overwrite);
    // Appends a copy at the end of the list.
    void duplicateFile(int index);
    // Swaps with the next (towardsEnd) or the previous file.
    void moveFile(int index, bool towardsEnd);
    void removeFile(int index);

   private:
    bool indexIsValid_(int index) const;

    std::vector<std::unique_ptr<TapeFile>> files;
    std::vector<TapeFileNote> unplacedNotes;
    bool secondReader;
    int secondReaderCandidates;
    std::unique_ptr<TapeRescueStats> rescueStats;

    TapeFiles(const TapeFiles&) = delete;
    TapeFiles& operator=(const TapeFiles&) = delete;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPEFILE_HPP
