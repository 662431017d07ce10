/*
 * Runs the tape editor's commands on a list of tape files and leaves widgets and dialogs to a
 * feedback interface. The commands that choose a file get its path from the feedback object and
 * pass it to a path operation, which does the work and reports its exceptions as messages. A
 * shared busy flag keeps commands from overlapping while a dialog or a load is open. Commands that
 * change the list clear the saved mark, which a successful save sets again and quitting consults.
 * The selection is an index that may run past the end after a removal, so the display has to be
 * prepared before it is drawn.
 */
#include "tapeedit/TapeEditorModel.hpp"

#include "common/Helpers.hpp"
#include "tape/TapeImage.hpp"
#include "tapecodec/TapeImageReader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

namespace Tamrovex {

  namespace {

    const char *const mainWindowTitle = "tamrovex tape editor";
    // Damaged files that Save's notice names at most; the window that shows
    // it grows with the text and must stay on a small screen.
    const int damageNoticeFiles = 8;

    // Keeps TapeEditorModel::busy set while a command runs, and clears it
    // on every way out, an exception included.
    class BusyScope {
     public:
      // The flag is held by reference and must outlive the scope; here it is a member of the model
      // whose command is running.
      explicit BusyScope(bool& flag)
        : flag_(flag)
      {
        flag_ = true;
      }
      ~BusyScope()
      {
        // Clears the flag instead of restoring its earlier value, so scopes must not be nested: an
        // inner one would clear it while the outer command still runs. That is why loadTapeImage
        // and the other path operations open no scope of their own.
        flag_ = false;
      }

     private:
      bool& flag_;
      BusyScope(const BusyScope&) = delete;
      BusyScope& operator=(const BusyScope&) = delete;
    };

    // The progress of a load as the front end shows it, stopped by the
    // front end's answer or by the editor's own cancel flag, whichever
    // comes first. The front end's reporter may be null.
    class LoadProgress : public ProgressReporter {
     public:
      // Neither argument is owned. The flag is kept by reference so that a cancel set after
      // construction, while the read is running, is still seen.
      LoadProgress(ProgressReporter *shown, const volatile bool& cancelFlag)
        : shown_(shown),
          cancelFlag_(cancelFlag)
      {
      }
      void setProgress(int percent) override
      {
        if (shown_)
          shown_->setProgress(percent);
      }
      bool isCancelRequested() override
      {
        // the front end is asked first: it may let its Cancel button set
        // the flag from inside
        bool isStopped = (shown_ && shown_->isCancelRequested());
        return isStopped || cancelFlag_;
      }

     private:
      ProgressReporter *shown_;
      const volatile bool& cancelFlag_;
    };

  }  // namespace

  // tapeSaved starts true because an empty list holds nothing to lose, so mayQuit does not ask.
  // signalView is given busy itself, not a copy of its value, and so follows each command's
  // BusyScope.
  TapeEditorModel::TapeEditorModel(TapeEditorFeedback& feedback)
    : selectedFile(-1),
      overwriteConfirmed(false),
      tapeSaved(true),
      busy(false),
      displayUpdateNeeded(true),
      soundFileChannel(0),
      minFreq(600.0f),
      maxFreq(3000.0f),
      secondPass(true),
      tapeDirectory("."),
      fileDirectory("."),
      loadCancelRequested(false),
      signalView(busy),
      feedback_(feedback),
      renameHintFile_(nullptr),
      renameHintText_(nullptr)
  {
  }

  // ------------------------------------------------ selection and display

  void TapeEditorModel::selectFile(int index)
  {
    // Any negative index becomes -1, the one value for no selection. An index too large is
    // accepted here and limited later by prepareDisplay.
    selectedFile = (index < 0 ? -1 : index);
    displayUpdateNeeded = true;
  }

  TapeFile *TapeEditorModel::getSelectedFile()
  {
    return files.getFile(selectedFile);
  }

  // Brings the selection back into the list and drops a rename hint that no longer belongs to the
  // selected file. Removing the last of 3 files leaves selectedFile at 2 with 2 files, so it
  // becomes 1; with an empty list it becomes -1.
  void TapeEditorModel::prepareDisplay()
  {
    int nFiles = files.getFileCount();
    if (selectedFile >= nFiles)
      selectedFile = nFiles - 1;
    if (selectedFile < 0)
      selectedFile = -1;
    const TapeFile *f = getSelectedFile();
    // The hint belongs to one file, not to an index, so it survives a move of that file but goes
    // as soon as another file is selected.
    if (!f || f != renameHintFile_) {
      renameHintFile_ = nullptr;
      renameHintText_ = nullptr;
    }
    displayUpdateNeeded = false;
  }

  std::string TapeEditorModel::listLine(const TapeFile& file)
  {
    std::string line = file.getFileName();
    if (!file.notes.empty()) {
      line += "  (" + std::to_string(file.notes.size())
              + (file.notes.size() == 1 ? " note)" : " notes)");
    }
    if (file.isRecovered)
      line += (isDamaged(file) ? "  (partly recovered)" : "  (recovered)");
    return line;
  }

  // True only for a complete recovery. A file that was recovered but still has errors or is
  // incomplete counts as damaged, which listLine shows as partly recovered.
  bool TapeEditorModel::isRecovered(const TapeFile& file)
  {
    return file.isRecovered && !isDamaged(file);
  }

  bool TapeEditorModel::isDamaged(const TapeFile& file)
  {
    return file.hasErrors || !file.isComplete;
  }

  std::string TapeEditorModel::notesText(const TapeFile& file)
  {
    std::string text;
    for (const TapeFileNote& note : file.notes) {
      char place[32] = "";
      // A negative time means that the note has no place on the tape; place then stays empty and
      // the line is the text alone. A time of 12.3456 gives "12.346 s: ".
      if (note.timeSeconds >= 0.0)
        std::snprintf(place, sizeof(place), "%.3f s: ", note.timeSeconds);
      text += place + note.text + "\n";
    }
    return text;
  }

  std::string TapeEditorModel::notesTitle(const TapeFile *file)
  {
    return (file ? "Notes on " + file->getFileName() : "File notes");
  }

  // One place of lostDataText: "at 12.345 s (file 3, name): text".
  static std::string lostPlace(const TapeFileNote& note, int number,
                               const TapeFile *file)
  {
    // Either part may be absent: without a file the result is "at 12.345 s: text", without a time
    // "(file 3, name): text", and with neither just the text, without a colon.
    std::string place;
    if (note.timeSeconds >= 0.0) {
      char at[40];
      std::snprintf(at, sizeof(at), "at %.3f s", note.timeSeconds);
      place = at;
    }
    if (file) {
      place += std::string(place.empty() ? "" : " ") + "(file "
               + std::to_string(number) + ", " + file->getFileName() + ")";
    }
    return place + (place.empty() ? "" : ": ") + note.text;
  }

  // Collects the notes that report lost data, first those of the files from firstFile on, then
  // those that belong to no file, and joins them into one line. The result is empty when nothing
  // was lost, which loadTapeImage uses to decide whether to show a message.
  std::string
  TapeEditorModel::lostDataText(TapeFiles& files, int firstFile,
                                const std::vector<TapeFileNote>& unplacedNotes)
  {
    std::vector<std::string> places;
    for (int i = std::max(firstFile, 0); i < files.getFileCount(); i++) {
      const TapeFile *f = files.getFile(i);
      for (const TapeFileNote& note : f->notes) {
        // File numbers count from 1 over the whole list, so after a load into a list of 4 files
        // the first new one is called file 5.
        if (tapeNoteSaysDataLost(note.kind))
          places.push_back(lostPlace(note, i + 1, f));
      }
    }
    for (const TapeFileNote& note : unplacedNotes) {
      if (tapeNoteSaysDataLost(note.kind))
        places.push_back(lostPlace(note, 0, nullptr));
    }
    if (places.empty())
      return std::string();
    std::string text("data of the tape was lost: ");
    // Limits the length of the message; the places beyond the limit are only counted, in the "and
    // N more" at its end.
    size_t shown = std::min(places.size(), size_t(lostPlacesShown));
    for (size_t k = 0; k < shown; k++)
      text += (k == 0 ? "" : "; ") + places[k];
    if (places.size() > shown)
      text += "; and " + std::to_string(places.size() - shown) + " more";
    return text;
  }

  const char *TapeEditorModel::getRenameHint() const
  {
    return renameHintText_;
  }

  // Finds out why a stored name differs from the typed one by putting the typed name through the
  // same trimming and upper casing and comparing the rest. A difference in case or outer spaces
  // alone gives no hint. "my file" stored as "MY_FILE" differs only at the space and gives "Spaces
  // stored as _".
  const char *TapeEditorModel::renameHint(const std::string& typedName,
                                          const std::string& storedName)
  {
    std::string typed(typedName);
    stripString(typed);
    stringToUpperCase(typed);
    if (typed == storedName)
      return nullptr;
    // Besides choosing the hint, this return keeps the loop below in range: from here on each
    // index of typed is also valid in storedName.
    if (typed.length() > storedName.length())
      return "Cut to 28 characters";
    bool nonASCII = false;
    bool symbols = false;
    bool spaces = false;
    for (size_t i = 0; i < typed.length(); i++) {
      // The conversion to unsigned matters for the test against 0x80: where char is signed, bytes
      // of non-ASCII characters would be negative and never reach it.
      unsigned char c = static_cast<unsigned char>(typed[i]);
      if (c == static_cast<unsigned char>(storedName[i]))
        continue;
      if (c >= 0x80)
        nonASCII = true;
      else if (c == ' ')
        spaces = true;
      else
        symbols = true;
    }
    // Only one hint is given, the strongest first: a name with both an accented letter and a space
    // that were replaced gets the non-ASCII one.
    if (nonASCII)
      return "Non-ASCII stored as _";
    if (symbols)
      return "Symbols stored as _";
    return (spaces ? "Spaces stored as _" : nullptr);
  }

  std::string TapeEditorModel::getWindowTitle() const
  {
    std::string title(mainWindowTitle);
    if (!tapeName_.empty())
      title += " - " + tapeName_;
    return title;
  }

  void TapeEditorModel::setTapeName(const std::string& path)
  {
    std::string dirName;
    // Only the file name is kept for the window title; the directory goes into a local and
    // tapeDirectory is left alone.
    splitPath(path, dirName, tapeName_);
  }

  // ------------------------------------------------------------- commands

  bool TapeEditorModel::renameSelectedFile(const std::string& typedName)
  {
    if (busy)
      return false;
    TapeFile *f = getSelectedFile();
    if (f) {
      f->setFileName(typedName);
      tapeSaved = false;
      // Must follow setFileName, as the hint compares what was typed with the name the file really
      // ended up with.
      renameHintText_ = renameHint(typedName, f->fileName);
      renameHintFile_ = (renameHintText_ ? f : nullptr);
    }
    displayUpdateNeeded = true;
    return true;
  }

  bool TapeEditorModel::loadChosenImage()
  {
    if (busy)
      return false;
    BusyScope busyScope(busy);
    std::string path;
    if (!feedback_.chooseFile(path, tapeDirectory, false,
                              "Select tape image file")) {
      return false;
    }
    loadTapeImage(path);
    return true;
  }

  bool TapeEditorModel::importChosenFile()
  {
    if (busy)
      return false;
    BusyScope busyScope(busy);
    std::string path;
    if (!feedback_.chooseFile(path, fileDirectory, false, "Select file"))
      return false;
    importFile(path);
    return true;
  }

  bool TapeEditorModel::duplicateSelectedFile()
  {
    if (selectedFile < 0 || busy)
      return false;
    BusyScope busyScope(busy);
    try {
      tapeSaved = false;
      // Fetched before selectedFile moves to the copy, which is taken to be the last file of the
      // list; copyOrigin needs both files so that the copy can show the same signal.
      const TapeFile *original = getSelectedFile();
      files.duplicateFile(selectedFile);
      selectedFile = files.getFileCount() - 1;
      fileSignals.copyOrigin(original, getSelectedFile());
    }
    catch (std::exception& e) {
      feedback_.showError(e.what());
    }
    return true;
  }

  bool TapeEditorModel::removeSelectedFile()
  {
    if (selectedFile < 0 || busy)
      return false;
    BusyScope busyScope(busy);
    tapeSaved = false;
    // The file is looked up and its signal forgotten before the removal, as afterwards
    // selectedFile stands for the file that followed it, or for none.
    fileSignals.forget(getSelectedFile());
    files.removeFile(selectedFile);
    return true;
  }

  bool TapeEditorModel::moveSelectedFileUp()
  {
    // Covers both no selection (-1) and the first file (0), which has nowhere to go.
    if (selectedFile < 1 || busy)
      return false;
    BusyScope busyScope(busy);
    tapeSaved = false;
    files.moveFile(selectedFile, false);
    // The selection follows the moved file to its new index.
    selectedFile--;
    return true;
  }

  bool TapeEditorModel::moveSelectedFileDown()
  {
    if (selectedFile < 0 || selectedFile >= files.getFileCount() - 1 || busy)
      return false;
    BusyScope busyScope(busy);
    tapeSaved = false;
    files.moveFile(selectedFile, true);
    selectedFile++;
    return true;
  }

  bool TapeEditorModel::exportSelectedFile()
  {
    TapeFile *f = getSelectedFile();
    if (!f || busy)
      return false;
    BusyScope busyScope(busy);
    // the file whose name is proposed is the one written, whatever happens
    // to the selection while the choice is open
    int index = selectedFile;
    // Goes in as the proposed name and comes back as the path chosen.
    std::string path = f->getFileName();
    if (!feedback_.chooseFile(path, fileDirectory, true, "Select output file"))
      return false;
    exportFile(index, path);
    return true;
  }

  bool TapeEditorModel::saveChosenImage()
  {
    if (busy)
      return false;
    BusyScope busyScope(busy);
    std::string path;
    if (!feedback_.chooseFile(path, tapeDirectory, true,
                              "Select tape image file")) {
      return false;
    }
    saveTapeImage(path);
    return true;
  }

  bool TapeEditorModel::mayQuit()
  {
    if (busy)
      return false;
    // An agreed quit is remembered as saved, so a second call does not ask again until another
    // change clears the mark.
    if (!tapeSaved)
      tapeSaved = feedback_.confirmQuit();
    return tapeSaved;
  }

  bool TapeEditorModel::loadStartupImage(const std::string& path)
  {
    BusyScope busyScope(busy);
    if (path.empty())
      return false;
    std::string baseName;
    // Makes the next file choice for tape images start in the directory of this image.
    splitPath(path, tapeDirectory, baseName);
    loadTapeImage(path);
    return true;
  }

  bool TapeEditorModel::openSignalView()
  {
    if (busy)
      return false;
    const TapeFile *f = getSelectedFile();
    signalView.showFile(f, fileSignals.find(f));
    return true;
  }

  bool TapeEditorModel::followSelectionInSignalView()
  {
    // The files are compared by address only. When the selection is unchanged nothing is reloaded,
    // so the user's zoom and scroll position are kept.
    if (busy || getSelectedFile() == signalView.getFile())
      return false;
    return openSignalView();
  }

  void TapeEditorModel::cancelLoading()
  {
    // Not refused while busy, since a load is exactly when it is needed. It only sets the flag;
    // the load stops when the reader next asks LoadProgress.
    loadCancelRequested = true;
  }

  // ------------------------------------------------------------- options

  void TapeEditorModel::setSoundFileChannel(double value)
  {
    // Rounds to the nearest whole channel instead of cutting off, so a control's 1.9999 gives 2,
    // not 1.
    soundFileChannel = int(std::lround(value));
  }

  void TapeEditorModel::setMinFreq(double hz)
  {
    minFreq = float(hz);
  }

  void TapeEditorModel::setMaxFreq(double hz)
  {
    maxFreq = float(hz);
  }

  void TapeEditorModel::setSecondPass(bool isOn)
  {
    secondPass = isOn;
  }

  // -------------------------------------------------- operations on paths

  void TapeEditorModel::loadTapeImage(const std::string& path)
  {
    // Also the index of the first file this load will append, which is how the later steps tell
    // new files from old ones.
    int filesBefore = files.getFileCount();
    bool readFailed = false;
    bool isCancelled = false;
    // Cleared before the read begins, or a cancel left from an earlier load would stop this one at
    // once.
    loadCancelRequested = false;
    LoadProgress progress(feedback_.loadingStarted(), loadCancelRequested);
    // The image is identified once; what the load passes through, for the
    // pictures of its files' signal, is recorded from the same image.
    std::shared_ptr<SignalRecord> record(new SignalRecord(identifyTapeImage(
        path, TapeSoundOptions::filtered(soundFileChannel, minFreq, maxFreq))));
    TapeImageReader reader(record->getImage());
    reader.setSecondReader(secondPass);
    try {
      isCancelled = !reader.read(&progress, record->getReadHooks());
      files.appendFiles(reader.takeFiles());
    }
    catch (std::exception& e) {
      // the files that a failed read had completed are kept
      files.appendFiles(reader.takeFiles());
      readFailed = true;
      feedback_.showError("'" + path + "': " + e.what());
    }
    // Comes after the error message above, as the feedback interface promises that a failure has
    // been shown by the time the load ends.
    feedback_.loadingEnded();
    if (!isCancelled)
      fileSignals.addLoad(record, files, filesBefore);
    // Only files added make the list differ from what was saved; a
    // cancelled image has added none.
    if (files.getFileCount() > filesBefore)
      tapeSaved = false;
    // A cancelled image left the list as it was: it names no tape, and its
    // lack of files is no news.
    if (!isCancelled) {
      // Only a load into an empty list names the tape; images added to files already there leave
      // the title as it was.
      if (filesBefore == 0 && files.getFileCount() > 0)
        setTapeName(path);
      // After a failed read the error has already been shown, so neither lost data nor a lack of
      // files is reported on top of it.
      std::string lost(readFailed ? ""
                                  : lostDataText(files, filesBefore,
                                                 reader.getUnplacedNotes()));
      if (!readFailed && files.getFileCount() == filesBefore)
        feedback_.showError("'" + path
                            + "': no Enterprise files found in this image"
                            + (lost.empty() ? "" : "; " + lost));
      else if (!lost.empty())
        feedback_.showError("'" + path + "': " + lost);
    }
    displayUpdateNeeded = true;
  }

  void TapeEditorModel::importFile(const std::string& path)
  {
    try {
      tapeSaved = false;
      files.importFile(path.c_str());
    }
    catch (std::exception& e) {
      feedback_.showError(e.what());
    }
    displayUpdateNeeded = true;
  }

  void TapeEditorModel::exportFile(int index, const std::string& path)
  {
    try {
      // The first try must not replace anything and returns false if it did not write; only then
      // is the user asked and the export repeated with overwriting allowed. A refusal leaves the
      // file as it is, without a message.
      if (!files.exportFile(index, path.c_str(), false)
          && confirmOverwrite_(path)) {
        files.exportFile(index, path.c_str(), true);
      }
    }
    catch (std::exception& e) {
      feedback_.showError(e.what());
    }
  }

  void TapeEditorModel::saveTapeImage(const std::string& path)
  {
    try {
      bool isWritten = files.writeTapeImage(path.c_str(), false);
      if (!isWritten && confirmOverwrite_(path))
        isWritten = files.writeTapeImage(path.c_str(), true);
      // After a refused overwrite or an exception the tape still counts as unsaved and keeps its
      // old name.
      if (isWritten) {
        tapeSaved = true;
        setTapeName(path);
        std::string notice = damageNotice(path, files);
        if (!notice.empty())
          feedback_.showInformation(notice);
      }
    }
    catch (std::exception& e) {
      feedback_.showError(e.what());
    }
  }

  std::string TapeEditorModel::damageNotice(const std::string& path,
                                            TapeFiles& files)
  {
    std::string damaged;
    int count = 0;
    for (int i = 0; i < files.getFileCount(); i++) {
      const TapeFile& f = *files.getFile(i);
      // The order of the two tests matters: count goes up for damaged files only, and goes on past
      // the limit so that the rest can be counted. With 11 damaged files 8 are named and "and 3
      // more" follows.
      if (!isDamaged(f) || ++count > damageNoticeFiles)
        continue;
      damaged += (damaged.empty() ? "" : ", ") + std::string("file ")
                 + std::to_string(i + 1) + " (" + f.getFileName() + ")";
    }
    if (damaged.empty())
      return damaged;
    if (count > damageNoticeFiles)
      damaged += " and " + std::to_string(count - damageNoticeFiles) + " more";
    // the words of tamrovex-tool's warning after tape convert and merge
    return "'" + path
           + "': a native tape cannot carry the damage marks: these files "
             "read back from it as good ones: "
           + damaged;
  }

  bool TapeEditorModel::confirmOverwrite_(const std::string& path)
  {
    // Cleared before asking, so that an earlier yes does not stand while the question is open or
    // if asking throws.
    overwriteConfirmed = false;
    overwriteConfirmed = feedback_.confirmOverwrite(path);
    return overwriteConfirmed;
  }

}  // namespace Tamrovex
