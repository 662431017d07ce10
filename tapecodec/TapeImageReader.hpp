#ifndef TAMROVEX_TAPECODEC_TAPEIMAGEREADER_HPP
#define TAMROVEX_TAPECODEC_TAPEIMAGEREADER_HPP

#include "common/ProgressReporter.hpp"
#include "tape/TapeImage.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeRescueReader.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Tamrovex {

  // Turns one identified tape image into the files on it, the notes that no
  // file carries, the second reader's statistics and the image's end note:
  // the decoder (TapeInput), the assembly of files from its chunks by the
  // rules of TapeFiles::readTapeImage, and the second reader over what it
  // could not read. The list of files (TapeFiles) only appends what a
  // reader hands it (TapeFiles::appendFiles).
  //
  // A reader reads its image once:
  //   TapeImageReader reader(identifyTapeImage(path, sound));
  //   reader.setSecondReader(true);
  //   if (reader.read(progress, hooks)) files.appendFiles(reader.takeFiles());
  // The image is opened once for the decoder, and once more only when the
  // second reader has chunks to read again.
  class TapeImageReader {
   public:
    explicit TapeImageReader(const TapeImage& image);
    ~TapeImageReader();

    // Whether read() runs the second reader (off by default: the standard
    // decoder's result); candidatesPerBlock as TapeFiles::setSecondReader
    // takes it.
    void setSecondReader(
        bool isEnabled,
        int candidatesPerBlock = TapeRescueReader::maxCandidatesPerBlock);

    // Decodes the image (openTapeFile(image), read-only, 1 bit a sample).
    // progress (not owned, may be null) follows the decoder and the second
    // reader; hooks (may be null) see the decoder's reading, as
    // TapeFiles::readTapeImage describes. Returns true when the image was
    // read to its end; false when progress asked to cancel, and then no
    // files are kept. Failures of opening or reading the image are thrown;
    // the files completed before one are kept (takeFiles), the one being
    // assembled is dropped.
    bool read(ProgressReporter *progress = nullptr,
              const TapeReadHooks *hooks = nullptr);

    const TapeImage& getImage() const;
    // The files read, in tape order, handed over: a second call gives none.
    std::vector<std::unique_ptr<TapeFile>> takeFiles();
    // Notes that no file could carry, because the image gave no file.
    const std::vector<TapeFileNote>& getUnplacedNotes() const;
    // What the second reader did (all zero when it was off or had nothing
    // to do).
    const TapeRescueStats& getRescueStats() const;
    // Where the player of the image stopped before the end of its file, as
    // the tape tells it once read (Tape::getEndNote: a TZX or TAP block it
    // does not take); empty for other images and when nothing was left.
    const std::string& getEndNote() const;

   private:
    TapeImage image;
    bool secondReader;
    int secondReaderCandidates;
    std::vector<std::unique_ptr<TapeFile>> files;
    std::vector<TapeFileNote> unplacedNotes;
    TapeRescueStats rescueStats;
    std::string endNote;

    TapeImageReader(const TapeImageReader&) = delete;
    TapeImageReader& operator=(const TapeImageReader&) = delete;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPEIMAGEREADER_HPP
