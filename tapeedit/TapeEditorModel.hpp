#ifndef TAMROVEX_TAPEEDIT_TAPEEDITORMODEL_HPP
#define TAMROVEX_TAPEEDIT_TAPEEDITORMODEL_HPP

#include "tapecodec/TapeFile.hpp"
#include "tapeedit/SignalViewModel.hpp"
#include "tapeedit/TapeEditorFeedback.hpp"
#include "tapeedit/TapeFileSignals.hpp"

#include <string>

namespace Tamrovex {

  // The tape editor without its window: the tape being edited, the
  // selection, whether the tape is saved, and every rule behind the
  // editor's buttons. Questions, file choices, failures and the progress of
  // a load go to the TapeEditorFeedback given at construction, which the
  // window answers with its dialogs.
  //
  // The state is kept in the public fields below, under the names of the
  // editor window's members; the window and the program's main read and
  // set them directly, and the operations keep them in step.
  //
  // Busy rule: the commands (the members named after what a button does)
  // return false at once, doing nothing, while busy is set; otherwise they
  // set busy for their whole run and clear it on every way out. Only
  // selectFile and cancelLoading work while busy. The operations that take
  // a path do not look at busy. A command returns true when it ran, so that
  // the window brings its display up to date.
  //
  // Every failure of a file operation (a std::exception) is shown through
  // showError with its message unchanged, and the operation is over; the
  // list stays as the failed operation left it.
  class TapeEditorModel {
   public:
    // No files and no selection; tapeSaved and displayUpdateNeeded set;
    // channel 0, filter 600 ... 3000 Hz, the second pass on; both
    // directories ".". feedback is
    // not owned and must outlive the model; it is not called here.
    explicit TapeEditorModel(TapeEditorFeedback& feedback);

    // ---- selection and display

    // The list's click: index is the line clicked, counting from 0 (-1 for
    // none). Works while busy. Sets displayUpdateNeeded.
    void selectFile(int index);
    // The selected file, or null when there is none (or the selection lies
    // past the end until the next prepareDisplay).
    TapeFile *getSelectedFile();
    // Called by the window when it redraws from the state: a selection past
    // the end moves to the last file (-1 for an empty list), a rename hint
    // whose file is no longer selected is dropped for good, and
    // displayUpdateNeeded is cleared.
    void prepareDisplay();
    // The list line of a file: its getFileName(), followed by
    // "  (1 note)" / "  (<n> notes)" when the signal left notes on it, and
    // by "  (recovered)" for a file that the second reader recovered
    // (isRecovered), or "  (partly recovered)" for a damaged file some of
    // whose chunks it recovered.
    static std::string listLine(const TapeFile& file);
    // A file that the second reader recovered and that is not damaged: its
    // list line is drawn apart from both the damaged and the plain ones.
    static bool isRecovered(const TapeFile& file);
    // A file read from a damaged signal, or lacking part of its data: its
    // list line is drawn apart.
    static bool isDamaged(const TapeFile& file);
    // The notes of a file, one a line: "<seconds, 3 decimals> s: <text>",
    // or the text alone for a note without a place. Empty for none.
    static std::string notesText(const TapeFile& file);
    // The title of the notes window: "Notes on <getFileName()>", or
    // "File notes" for no file.
    static std::string notesTitle(const TapeFile *file);
    // What a load says when the signal showed that data of the tape was
    // lost: the notes whose kind says so (tapeNoteSaysDataLost) of the
    // files from list index firstFile on, in list order, then of no file
    // (unplacedNotes: TapeImageReader::getUnplacedNotes of the load):
    // "data of the tape was lost: at 12.345 s
    // (file 3, name): <text>; at 20.000 s (file 4, name): <text>", the file
    // numbered in the list from 1, a note of no file without the brackets,
    // one without a place without "at ...". At most lostPlacesShown places;
    // the others as "; and <n> more". Empty when no such note is there.
    static std::string
    lostDataText(TapeFiles& files, int firstFile,
                 const std::vector<TapeFileNote>& unplacedNotes);
    static const int lostPlacesShown = 4;
    // The hint shown after renaming the selected file (see renameHint),
    // until another file or none is selected; null for none.
    const char *getRenameHint() const;
    // The one-line hint shown after a rename, when the stored name differs
    // from what was typed other than in letter case and in white space
    // around it: "Cut to 28 characters", "Non-ASCII stored as _", "Symbols
    // stored as _" or "Spaces stored as _" (the first that applies); null
    // when the name was stored as typed. storedName is the name as
    // TapeFile::setFileName stored it.
    static const char *renameHint(const std::string& typedName,
                                  const std::string& storedName);
    // The main window's title: "tamrovex tape editor - <tape name>", or
    // "tamrovex tape editor" while no tape is named.
    std::string getWindowTitle() const;
    // Names the tape after the file-name part of path (empty: no name).
    void setTapeName(const std::string& path);

    // ---- commands: the buttons and the name field

    // The name field was left: a selected file takes the typed name
    // (TapeFile::setFileName), tapeSaved is cleared and the rename hint
    // set. In every case (busy aside) displayUpdateNeeded is set, so that
    // the field shows the cleaned name.
    bool renameSelectedFile(const std::string& typedName);
    // Chooses a tape image in tapeDirectory ("Select tape image file") and
    // loads it. A cancelled choice changes nothing, tapeSaved included.
    bool loadChosenImage();
    // Chooses a disk file in fileDirectory ("Select file") and imports it.
    bool importChosenFile();
    // Need a selected file. Duplicate selects the copy at the end of the
    // list; Remove keeps the selection on its index (prepareDisplay moves it
    // to the new last file); the moves need a file to swap with, and the
    // selection follows the file. Each clears tapeSaved.
    bool duplicateSelectedFile();
    bool removeSelectedFile();
    bool moveSelectedFileUp();
    bool moveSelectedFileDown();
    // Chooses a file to write in fileDirectory ("Select output file"),
    // proposing the selected file's name, and exports that file there, even
    // if the selection changes while the choice is open.
    bool exportSelectedFile();
    // Chooses a tape image to write in tapeDirectory ("Select tape image
    // file") and saves the whole list there. No file-name extension is
    // added.
    bool saveChosenImage();
    // Quit or the close box: true when the program may end. Refused (false)
    // while busy. When the tape is not saved the quit question is asked; its
    // answer becomes tapeSaved (OK: quit without saving).
    bool mayQuit();
    // A tape image named on the command line: busy is set while it loads;
    // an empty argument is skipped, any other gives its directory part to
    // tapeDirectory and is loaded. True when something was loaded.
    bool loadStartupImage(const std::string& path);
    // The "Signal" window's opening (a double click on a list line, or its
    // button): signalView shows the selected file (or says that there is
    // none). The window is then shown.
    bool openSignalView();
    // While that window is open: when the selection has moved to another
    // file (or to none) since, signalView shows the selected one. True when
    // it did; false while busy or when the selection is still the file
    // shown.
    bool followSelectionInSignalView();
    // Cancel of the progress window: asks the running load to stop. Works
    // while busy; the next load starts uncancelled.
    void cancelLoading();

    // ---- the sound-file read options, for the next image loaded

    // The channel counter's value, rounded to the nearest integer.
    void setSoundFileChannel(double value);
    void setMinFreq(double hz);
    void setMaxFreq(double hz);
    // The check box "Second pass for damaged chunks": whether the second
    // reader reads the damaged chunks again (TapeImageReader::setSecondReader).
    void setSecondPass(bool isOn);

    // ---- operations on a known path

    // Loads the files of a tape image behind the loading feedback and
    // appends them, each with its origin in fileSignals (a record of what
    // the load passed through, shared by the files of the image). tapeSaved
    // is cleared when the load added files (a failed read keeps those it
    // read up to the failure), and left as it was when it added none: a
    // failed, cancelled or empty load changes nothing to save. A failure is
    // shown as
    // "'<path>': <message>"; an image that is read without a failure but adds
    // no file gives "'<path>': no Enterprise files found in this image".
    // When the read shows that data of the tape was lost (lostDataText), one
    // message says so: "'<path>': <lostDataText>", or for an image without
    // files "'<path>': no Enterprise files found in this image; <...>". An
    // image whose files go into an empty list names the tape. A cancelled load
    // takes the files of this image out of the list again, shows nothing and
    // names nothing. The selection is unchanged.
    void loadTapeImage(const std::string& path);
    // Appends a disk file; clears tapeSaved, even when it fails.
    void importFile(const std::string& path);
    // Asks before replacing an existing file; leaves tapeSaved alone.
    void exportFile(int index, const std::string& path);
    // Asks before replacing an existing file; sets tapeSaved once written,
    // and then names the tape after the file written. After a failure or a
    // Cancel tapeSaved is unchanged. When the list written holds damaged
    // files (isDamaged), showInformation then says that the native tape
    // cannot carry their marks (damageNotice).
    void saveTapeImage(const std::string& path);
    // What Save says after writing files to path: "'<path>': a native tape
    // cannot carry the damage marks: these files read back from it as good
    // ones: file <n> (<name>), ..." with the list numbers of the damaged
    // files (counting from 1), the first eight of them and then " and <k>
    // more"; empty when none is damaged.
    static std::string damageNotice(const std::string& path, TapeFiles& files);

    int selectedFile;           // index in the list, -1 for none
    TapeFiles files;            // the tape being edited
    bool overwriteConfirmed;    // answer of the overwrite question (OK: true)
    bool tapeSaved;             // no unsaved changes; answer of quit question
    bool busy;                  // an operation is in progress
    bool displayUpdateNeeded;   // the main loop is to update the display
    int soundFileChannel;       // channel read from multichannel sound files
    float minFreq;              // high-pass cut-off of the sound filter, Hz
    float maxFreq;              // low-pass cut-off of the sound filter, Hz
    bool secondPass;            // the second reader runs (on by default)
    std::string tapeDirectory;  // last directory of tape images
    std::string fileDirectory;  // last directory of imported/exported files
    // Set by cancelLoading while a tape image loads; the read looks at it.
    volatile bool loadCancelRequested;
    // Where each file came from (none for an imported file); Duplicate
    // copies the origin, Remove drops it.
    TapeFileSignals fileSignals;
    // The "Signal" window's state; its commands follow the busy rule.
    SignalViewModel signalView;

   private:
    // Asks the overwrite question; its answer goes to overwriteConfirmed.
    bool confirmOverwrite_(const std::string& path);

    TapeEditorFeedback& feedback_;
    std::string tapeName_;
    // The file renamed last, while its hint is to be shown, and the hint.
    const TapeFile *renameHintFile_;
    const char *renameHintText_;

    TapeEditorModel(const TapeEditorModel&) = delete;
    TapeEditorModel& operator=(const TapeEditorModel&) = delete;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPEEDIT_TAPEEDITORMODEL_HPP
