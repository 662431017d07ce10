#ifndef TAMROVEX_TAPECODEC_TAPEFILEASSEMBLER_HPP
#define TAMROVEX_TAPECODEC_TAPEFILEASSEMBLER_HPP

#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeRescueReader.hpp"
#include "tapecodec/TapeSignal.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Tamrovex {

  // Builds the files of one image from its chunks by the rules described at
  // TapeFiles::readTapeImage, appending them to a list, and adds the marks
  // and notes of what the signal shows between the chunks
  // (doc/tape-signal.md, "Chunks that went missing").
  class TapeFileAssembler {
   public:
    // Appends to files (the files of earlier images may be there); clock:
    // the decoder's, whose signal lags the image by its delay.
    TapeFileAssembler(std::vector<std::unique_ptr<TapeFile>>& files,
                      const TapeSignalClock& clock);
    ~TapeFileAssembler();

    // One readChunk result; false once the signal has ended.
    bool addChunk(const TapeChunkRecord& input);
    // The notes that found no file of this image.
    std::vector<TapeFileNote> takeUnplacedNotes();

   private:
    // A time of the decoder as a place in the image (-1 for none).
    double imageTime_(double t) const
    {
      return (t < 0.0 ? -1.0 : clock.imageSecondsOf(t));
    }
    bool workingFileIsOpen_() const
    {
      return (afterHeader || headerPending || !workingFile->fileData.empty());
    }
    void checkSignalBefore_(const TapeChunkRecord& input, bool isHeader);
    void checkLostLeaders_(const TapeChunkRecord& input);
    void checkLostSignals_(const TapeChunkRecord& input);
    // Whether a stretch starting at t (image seconds) goes on with a chunk
    // of the image (see chunkSpans).
    bool continuesChunk_(double t) const;
    // Whether a stretch [a, b] is the rest of a lost chunk whose leader
    // tone was noted.
    bool followsNotedLeader_(double a, double b) const;
    void addNote_(double t, const std::string& text, TapeNoteKind k);
    void addChunkSpan_(const TapeChunkRecord& input, double chunkTime);
    void addHeaderChunk_(const TapeChunkRecord& input, int r, double chunkTime);
    // Returns the file that took the chunk's data, if one did.
    TapeFile *addDataChunk_(const TapeChunkRecord& input, int r,
                            const unsigned char *buf, unsigned long n,
                            double chunkTime);
    void markWorkingFile_(double t, const std::string& text, TapeNoteKind k);
    void markListedFile_(TapeFile& f, double t, const std::string& text,
                         TapeNoteKind k);
    void addStrayNote_(double t, const std::string& text, TapeNoteKind k);
    // The working file ends without being listed; its notes move on.
    void dropWorkingFile_(bool headerLost);
    void closeWorkingFile_(bool hasErrors, double errorTime);

    std::vector<std::unique_ptr<TapeFile>>& files;
    size_t firstIndex;  // the first file of this image
    TapeSignalClock clock;
    std::unique_ptr<TapeFile> workingFile;
    bool afterHeader;
    // A correct header was read for the working file and no data has come
    // since; its place.
    bool headerPending;
    double headerTime;
    // Lost chunks noticed while the working file was open.
    bool trouble;
    double troubleTime;
    // The chunk before: where it ended, its leader period (seconds), and
    // the file its data went to (null: a header, or data no file kept).
    double previousEnd;
    double previousLeaderPeriod;
    TapeFile *previousOwner;
    // Notes before the first file of the image.
    std::vector<TapeFileNote> waitingNotes;
    // Image seconds: from the sync of each chunk of the image to where its
    // signal may go on (see addChunkSpan_); and from the start of each
    // stretch of leader tone noted as lost to where the rest of its chunk
    // would begin at the latest.
    struct Span {
      double start;
      double end;
    };
    std::vector<Span> chunkSpans;
    std::vector<Span> notedLeaders;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPEFILEASSEMBLER_HPP
