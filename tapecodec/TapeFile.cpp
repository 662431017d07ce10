/*
 * Keeps a list of tape files in memory and moves them between tape images, disk files and the list
 * itself. An image is decoded by a TapeImageReader, whose finished files are handed over and
 * appended; writing goes the other way, passing the files to a TapeOutput in list order. Plain
 * disk files are imported and exported as raw bytes. The list owns its files through unique_ptr,
 * so reordering or growing it moves pointers and leaves the TapeFile objects where they are.
 * Settings of the second reader are stored here and passed on at the next image read, which also
 * replaces the notes and statistics kept from the one before.
 */
#include "tapecodec/TapeFile.hpp"

#include "common/Exception.hpp"
#include "common/Helpers.hpp"
#include "tape/Tape.hpp"
#include "tapecodec/TapeFormat.hpp"
#include "tapecodec/TapeImageReader.hpp"
#include "tapecodec/TapeOutput.hpp"
#include "tapecodec/TapeRescueReader.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <utility>

namespace Tamrovex {

  static const size_t maxFileNameLength = TapeFormat::maxNameLength;

  // importFile relies on these defaults: it sets only name and data, so an imported file counts as
  // complete, without errors or positions.
  TapeFile::TapeFile()
    : hasErrors(false),
      isComplete(true),
      isRecovered(false),
      headerFlags(0xFF),
      headerTime(-1.0),
      errorTime(-1.0)
  {
  }

  void TapeFile::setFileName(const std::string& name)
  {
    std::string s(name);
    stripString(s);
    if (s.length() > maxFileNameLength)
      s.resize(maxFileNameLength);
    // Must come before the loop below, which accepts capitals only and would turn lower-case
    // letters into underscores. "my file.bas" ends as "MY_FILE.BAS".
    stringToUpperCase(s);
    for (size_t i = 0; i < s.length(); i++) {
      char c = s[i];
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_')) {
        s[i] = '_';
      }
    }
    fileName = s;
  }

  std::string TapeFile::getFileName() const
  {
    // The placeholder is only returned, never stored here: fileName itself stays empty.
    if (fileName.empty())
      return std::string("__unnamed_file__");
    std::string s(fileName);
    stringToLowerCase(s);
    return s;
  }

  // --------------------------------------------------------------------------

  TapeFiles::TapeFiles()
    : secondReader(false),
      secondReaderCandidates(TapeRescueReader::maxCandidatesPerBlock),
      rescueStats(new TapeRescueStats())
  {
  }

  // Defined here because the header only declares TapeRescueStats, and the unique_ptr that deletes
  // it needs the complete type.
  TapeFiles::~TapeFiles()
  {
  }

  const char *tapeNoteKindCode(TapeNoteKind kind)
  {
    // With no default label, compilers that check switches over enums can point out a kind added
    // without a code.
    switch (kind) {
    case TapeNoteKind::lostLeader:
      return "lost-leader";
    case TapeNoteKind::missingChunk:
      return "missing-chunk";
    case TapeNoteKind::bitsRunOn:
      return "bits-run-on";
    case TapeNoteKind::headerWithoutData:
      return "header-without-data";
    case TapeNoteKind::damagedChunk:
      return "damaged-chunk";
    case TapeNoteKind::damagedHeader:
      return "damaged-header";
    case TapeNoteKind::signalWithoutChunk:
      return "signal-without-chunk";
    case TapeNoteKind::versionsKeptApart:
      return "versions-kept-apart";
    case TapeNoteKind::other:
      break;
    }
    return "other";
  }

  bool tapeNoteSaysDataLost(TapeNoteKind kind)
  {
    switch (kind) {
    case TapeNoteKind::lostLeader:
    case TapeNoteKind::missingChunk:
    case TapeNoteKind::bitsRunOn:
    case TapeNoteKind::headerWithoutData:
    case TapeNoteKind::damagedChunk:
    case TapeNoteKind::damagedHeader:
    case TapeNoteKind::signalWithoutChunk:
      return true;
    case TapeNoteKind::versionsKeptApart:
    case TapeNoteKind::other:
      break;
    }
    return false;
  }

  int TapeFiles::getFileCount() const
  {
    return int(files.size());
  }

  bool TapeFiles::indexIsValid_(int index) const
  {
    return (index >= 0 && size_t(index) < files.size());
  }

  TapeFile *TapeFiles::getFile(int index)
  {
    if (!indexIsValid_(index))
      return nullptr;
    return files[size_t(index)].get();
  }

  bool TapeFiles::readTapeImage(const char *fileName,
                                ProgressReporter *progress,
                                int soundFileChannel, float minFreq,
                                float maxFreq, const TapeReadHooks *hooks)
  {
    if (!fileName || fileName[0] == '\0')
      throw Exception("invalid file name");
    // Only a sound file takes the channel and the filter.
    TapeImageReader reader(identifyTapeImage(
        fileName,
        TapeSoundOptions::filtered(soundFileChannel, minFreq, maxFreq)));
    reader.setSecondReader(secondReader, secondReaderCandidates);
    // Notes and statistics are reset once the image is identified, so a read that then fails or is
    // cancelled leaves them empty instead of showing those of an earlier image.
    unplacedNotes.clear();
    *rescueStats = TapeRescueStats();
    bool isRead = false;
    try {
      isRead = reader.read(progress, hooks);
    }
    catch (...) {
      // The files read before the failure stay in the list.
      appendFiles(reader.takeFiles());
      throw;
    }
    appendFiles(reader.takeFiles());
    if (!isRead)
      return false;
    unplacedNotes = reader.getUnplacedNotes();
    *rescueStats = reader.getRescueStats();
    return true;
  }

  void TapeFiles::appendFiles(std::vector<std::unique_ptr<TapeFile>> newFiles)
  {
    // Reserving first makes this all or nothing: if memory runs out the list is unchanged, and the
    // moves after it cannot throw.
    files.reserve(files.size() + newFiles.size());
    for (std::unique_ptr<TapeFile>& f : newFiles)
      files.push_back(std::move(f));
  }

  void TapeFiles::setSecondReader(bool isEnabled, int candidatesPerBlock)
  {
    // The header repeats the number as a literal default argument; this stops the build if the
    // reader's constant changes without it.
    static_assert(TapeRescueReader::maxCandidatesPerBlock == 22,
                  "the default of setSecondReader");
    secondReader = isEnabled;
    secondReaderCandidates = candidatesPerBlock;
  }

  bool TapeFiles::getSecondReader() const
  {
    return secondReader;
  }

  const TapeRescueStats& TapeFiles::getRescueStats() const
  {
    return *rescueStats;
  }

  const std::vector<TapeFileNote>& TapeFiles::getUnplacedNotes() const
  {
    return unplacedNotes;
  }

  // True when fileName can be opened for reading, that is, it exists.
  static bool fileExists(const char *fileName)
  {
    std::FILE *f = std::fopen(fileName, "rb");
    if (!f)
      return false;
    std::fclose(f);
    return true;
  }

  bool TapeFiles::writeTapeImage(const char *fileName, bool overwrite)
  {
    if (!fileName || fileName[0] == '\0')
      throw Exception("invalid file name");
    if (!overwrite && fileExists(fileName))
      return false;
    TapeOutput output(fileName);
    for (const std::unique_ptr<TapeFile>& f : files)
      output.writeFile(*f);
    return true;
  }

  void TapeFiles::importFile(const char *fileName)
  {
    if (!fileName || fileName[0] == '\0')
      throw Exception("invalid file name");
    std::FILE *f = std::fopen(fileName, "rb");
    if (!f)
      throw Exception("error opening file");
    std::unique_ptr<TapeFile> newFile;
    try {
      newFile.reset(new TapeFile());
      std::string dirName;
      std::string baseName;
      splitPath(std::string(fileName), dirName, baseName);
      newFile->setFileName(baseName);
      unsigned char tmp[4096];
      while (true) {
        // A short read ends the loop, whether from end of file or an error; ferror tells them
        // apart afterwards. A file of 8192 bytes takes three reads: 4096, 4096 and 0.
        size_t n = std::fread(tmp, 1, sizeof(tmp), f);
        newFile->fileData.insert(newFile->fileData.end(), tmp, tmp + n);
        if (n < sizeof(tmp))
          break;
      }
      // A read error (such as a directory opened as a file) is no end of
      // file: nothing is imported.
      if (std::ferror(f))
        throw Exception("error opening file");
      // Appended only once all bytes are in, so a failure leaves the list as it was; newFile then
      // frees the partial data.
      files.push_back(std::move(newFile));
    }
    catch (...) {
      std::fclose(f);
      throw;
    }
    std::fclose(f);
  }

  bool TapeFiles::exportFile(int index, const char *fileName, bool overwrite)
  {
    // Tested before the name, so a bad index gives true even with a null fileName.
    if (!indexIsValid_(index))
      return true;
    if (!fileName || fileName[0] == '\0')
      throw Exception("invalid file name");
    if (!overwrite && fileExists(fileName))
      return false;
    std::FILE *f = std::fopen(fileName, "wb");
    if (!f)
      throw Exception("error opening file");
    const std::vector<unsigned char>& data = files[size_t(index)]->fileData;
    for (size_t i = 0; i < data.size(); i++) {
      if (std::fputc(int(data[i]), f) == EOF) {
        std::fclose(f);
        throw Exception("error writing file - is the disk full ?");
      }
    }
    // Buffered bytes may reach the disk only on closing, so a full disk can first show here after
    // every fputc succeeded.
    if (std::fclose(f) != 0)
      throw Exception("error writing file - is the disk full ?");
    return true;
  }

  void TapeFiles::duplicateFile(int index)
  {
    if (!indexIsValid_(index))
      return;
    // Refers to the TapeFile, not to its slot in the vector, so it stays valid when the list
    // grows.
    const TapeFile& src = *(files[size_t(index)]);
    std::unique_ptr<TapeFile> copy(new TapeFile());
    copy->setFileName(src.getFileName());
    copy->hasErrors = src.hasErrors;
    copy->isComplete = src.isComplete;
    copy->isRecovered = src.isRecovered;
    copy->headerFlags = src.headerFlags;
    copy->fileData = src.fileData;
    copy->notes = src.notes;
    files.push_back(std::move(copy));
  }

  void TapeFiles::moveFile(int index, bool towardsEnd)
  {
    if (!indexIsValid_(index))
      return;
    // At either end the neighbour is out of range (-1 for the first file moved back) and nothing
    // moves.
    int other = (towardsEnd ? index + 1 : index - 1);
    if (!indexIsValid_(other))
      return;
    std::swap(files[size_t(index)], files[size_t(other)]);
  }

  void TapeFiles::removeFile(int index)
  {
    if (!indexIsValid_(index))
      return;
    // Destroys the file, so pointers to it from getFile dangle, and the files after it move down
    // one index.
    files.erase(files.begin() + index);
  }

}  // namespace Tamrovex
