/*
 * Keeps the editor's list of tape files and moves it between tape images, disk files and memory.
 * The list owns its files through raw pointers; a new file stays in a unique_ptr until push_back
 * has succeeded, so a throw neither leaks it nor leaves a half-added entry. Reading an image joins
 * the chunks that TapeInput::readChunk delivers until a short or failed one, or a new header, ends
 * the file. The writers return false, with nothing written, when the target exists and overwrite
 * is not set, so that the caller can ask and call again.
 */
#include "tapeedit/TapeFile.hpp"

#include "common/Exception.hpp"
#include "common/Helpers.hpp"
#include "tape/Tape.hpp"
#include "tape/Tape_SoundFile.hpp"
#include "tapeedit/TapeInput.hpp"
#include "tapeedit/TapeOutput.hpp"

#include <cstdio>
#include <memory>
#include <typeinfo>

namespace Tamrovex {

  static const size_t maxFileNameLength = 28U;
  // Matches the most that TapeInput::readChunk delivers: 16 blocks of 256 bytes.
  static const size_t chunkBytes = 4096U;

  TapeFile::TapeFile()
    : hasErrors(false),
      isComplete(true),
      headerFlags(0xFF),
      headerTime(-1.0),
      errorTime(-1.0)
  {
  }

  // The order of steps matters: trimming comes before the cut, so that outer white space takes
  // none of the 28 characters, and upper-casing comes before the filter, which would otherwise
  // turn small letters into underscores. " my file.bas" is stored as "MY_FILE.BAS".
  void TapeFile::setFileName(const std::string& name)
  {
    std::string s(name);
    stripString(s);
    if (s.length() > maxFileNameLength)
      s.resize(maxFileNameLength);
    stringToUpperCase(s);
    for (size_t i = 0; i < s.length(); i++) {
      char    c = s[i];
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-' || c == '_')) {
        s[i] = '_';
      }
    }
    fileName = s;
  }

  std::string TapeFile::getFileName() const
  {
    if (fileName.empty())
      return std::string("__unnamed_file__");
    std::string s(fileName);
    stringToLowerCase(s);
    return s;
  }

  // --------------------------------------------------------------------------

  TapeFiles::TapeFiles()
  {
  }

  TapeFiles::~TapeFiles()
  {
    for (size_t i = 0; i < files.size(); i++)
      delete files[i];
    files.clear();
  }

  int TapeFiles::getFileCount() const
  {
    return int(files.size());
  }

  // Takes any int, so callers may pass -1 for "no selection" or a neighbour's index past either
  // end.
  bool TapeFiles::indexIsValid_(int index) const
  {
    return (index >= 0 && size_t(index) < files.size());
  }

  TapeFile * TapeFiles::getFile(int index)
  {
    if (!indexIsValid_(index))
      return nullptr;
    return files[size_t(index)];
  }

  // Marks of a file being assembled from chunks; its name is kept.
  static void resetWorkingFile(TapeFile& f)
  {
    f.fileData.clear();
    f.hasErrors = false;
    // Unlike a newly constructed or imported file, one read from tape counts as incomplete until
    // an intact end after a good header proves otherwise.
    f.isComplete = false;
    f.headerFlags = 0xFF;
    f.headerTime = -1.0;
    f.dataChunkTimes.clear();
    f.errorTime = -1.0;
  }

  void TapeFiles::readTapeImage(const char *fileName, Fl_Progress *progress,
                                int soundFileChannel,
                                float minFreq, float maxFreq)
  {
    if (!fileName || fileName[0] == '\0')
      throw Exception("invalid file name");
    std::unique_ptr<TapeInput>  input;
    // Seconds by which the decoded signal lags the file (a sound file's
    // filter); positions are given as places in the file.
    double  delaySeconds = 0.0;
    {
      std::unique_ptr<Tape> tape(openTapeFile(fileName, 2, 24000L, 1));
      // Exactly a sound-file tape: only those take the channel and filter.
      Tape&   openedTape = *tape;
      if (typeid(openedTape) == typeid(Tape_SoundFile)) {
        Tape_SoundFile  *s = static_cast<Tape_SoundFile *>(tape.get());
        s->setParameters(soundFileChannel, true, minFreq, maxFreq);
        if (s->getSampleRate() > 0L) {
          delaySeconds = double(s->getSignalDelaySamples())
                         / double(s->getSampleRate());
        }
      }
      // From here on the decoder owns the tape, also if its constructor
      // fails.
      input.reset(new TapeInput(tape.release(), progress));
    }
    // readChunk clears 4096 bytes here on every call, so the buffer must not be smaller than that.
    std::vector<unsigned char>  buf(chunkBytes, 0);
    std::unique_ptr<TapeFile>   workingFile(new TapeFile());
    resetWorkingFile(*workingFile);
    bool    afterHeader = false;
    while (true) {
      unsigned long n = 0UL;
      bool    isHeader = false;
      int     r = input->readChunk(&(buf.front()), n, isHeader);
      double  chunkTime = input->getChunkStartTime();
      // A negative time means that no sync was found and stays negative. Others are moved back by
      // the filter delay, not below 0: with a delay of 0.01 s, a chunk at 0.004 s is placed at
      // 0.0.
      if (chunkTime >= 0.0)
        chunkTime = (chunkTime > delaySeconds ? chunkTime - delaySeconds : 0.0);
      if (isHeader) {
        // A header while the file still expected data: the file is cut off.
        if (!workingFile->fileData.empty()) {
          workingFile->hasErrors = true;
          workingFile->errorTime = chunkTime;
          workingFile->isComplete = false;
          files.push_back(workingFile.get());
          workingFile.release();
          workingFile.reset(new TapeFile());
        }
      }
      else {
        if (n > chunkBytes)
          n = chunkBytes;
        workingFile->fileData.insert(workingFile->fileData.end(),
                                     buf.begin(), buf.begin() + long(n));
        if (chunkTime >= 0.0)
          workingFile->dataChunkTimes.push_back(chunkTime);
        // Only a short chunk ends a file: 5000 bytes arrive as 4096 and 904. A file of exactly
        // 4096 bytes needs a further chunk, which may be empty; a header or the end of the signal
        // in its place marks the file as damaged.
        if (r == 0 && n == chunkBytes)
          continue;             // a full chunk: the file goes on
        if (!workingFile->fileData.empty()) {
          // Bytes decoded before a failure are kept. The end of the signal also comes through
          // here, with r = -1 and n = 0, so a file still waiting for its next chunk is added with
          // hasErrors set.
          workingFile->hasErrors = (r != 0);
          if (r != 0) {
            double  t = input->getSignalTime();
            workingFile->errorTime = (t > delaySeconds ? t - delaySeconds : 0.0);
          }
          // Data without a good header before it can be free of errors and still not complete.
          workingFile->isComplete = (!workingFile->hasErrors && afterHeader);
          files.push_back(workingFile.get());
          workingFile.release();
          workingFile.reset(new TapeFile());
        }
      }
      // A name survives this reset when its header was followed by no data bytes, and passes to
      // the next data found; afterHeader is false by then, so that file is not marked complete.
      resetWorkingFile(*workingFile);
      if (r < 0)
        break;
      // Full chunks skip this line through the continue above, so the flag holds for all chunks of
      // one file.
      afterHeader = (isHeader && r == 0);
      if (afterHeader) {
        // readChunk leaves a terminated name of at most 28 bytes at buf + 2.
        workingFile->setFileName(std::string((char *) &(buf[2])));
        workingFile->headerFlags = (buf[0] == 0x00 ? 0x00 : 0xFF);
        workingFile->headerTime = chunkTime;
      }
    }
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
    TapeOutput  output(fileName);
    for (size_t i = 0; i < files.size(); i++)
      output.writeFile(*(files[i]));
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
        size_t  n = std::fread(tmp, 1, sizeof(tmp), f);
        newFile->fileData.insert(newFile->fileData.end(), tmp, tmp + n);
        // A short read means end of file or an error, told apart below. A file whose size is a
        // multiple of 4096 takes one more read, of 0 bytes.
        if (n < sizeof(tmp))
          break;
      }
      // A read error (such as a directory opened as a file) is no end of
      // file: nothing is imported.
      if (std::ferror(f))
        throw Exception("error opening file");
      files.push_back(newFile.get());
    }
    catch (...) {
      std::fclose(f);
      throw;
    }
    newFile.release();
    std::fclose(f);
  }

  bool TapeFiles::exportFile(int index, const char *fileName, bool overwrite)
  {
    // An index without a file counts as done: false would make the caller ask about overwriting.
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
    // Buffered bytes may reach the disk only on closing, so a full disk can first show here.
    if (std::fclose(f) != 0)
      throw Exception("error writing file - is the disk full ?");
    return true;
  }

  void TapeFiles::duplicateFile(int index)
  {
    if (!indexIsValid_(index))
      return;
    const TapeFile& src = *(files[size_t(index)]);
    std::unique_ptr<TapeFile> copy(new TapeFile());
    // The copy's times stay at "none"; its place in the signal is carried over separately by
    // TapeFileSignals::copyOrigin.
    copy->setFileName(src.getFileName());
    copy->hasErrors = src.hasErrors;
    copy->isComplete = src.isComplete;
    copy->headerFlags = src.headerFlags;
    copy->fileData = src.fileData;
    files.push_back(copy.get());
    copy.release();
  }

  void TapeFiles::moveFile(int index, bool towardsEnd)
  {
    if (!indexIsValid_(index))
      return;
    int     other = (towardsEnd ? index + 1 : index - 1);
    if (!indexIsValid_(other))
      return;
    // Only the pointers change places. The file objects keep their addresses, which
    // TapeFileSignals uses as keys.
    TapeFile  *tmp = files[size_t(index)];
    files[size_t(index)] = files[size_t(other)];
    files[size_t(other)] = tmp;
  }

  // Pointers from getFile to this file end here, so TapeFileSignals::forget has to be called
  // before. Later files move down by one index.
  void TapeFiles::removeFile(int index)
  {
    if (!indexIsValid_(index))
      return;
    delete files[size_t(index)];
    files.erase(files.begin() + index);
  }

}       // namespace Tamrovex
