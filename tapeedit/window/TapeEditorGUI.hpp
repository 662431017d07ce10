#ifndef TAMROVEX_TAPEEDIT_WINDOW_TAPEEDITORGUI_HPP
#define TAMROVEX_TAPEEDIT_WINDOW_TAPEEDITORGUI_HPP

#include "tapecodec/TapeFile.hpp"

#include <string>

class Fl_Widget;
class Fl_Double_Window;
class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Counter;
class Fl_Hold_Browser;
class Fl_Input;
class Fl_Progress;
class Fl_Text_Buffer;
class Fl_Value_Output;
class Fl_Value_Slider;

// The tape editor: the main window with the file list of the tape being
// edited, and its seven dialogs. Everything runs on the GUI thread; every
// operation runs to its end inside a button callback, and failures are shown
// unchanged in the error window.
//
// Each window carries this object as its user data; the static callbacks
// find it there. While busy is set (an operation is running and the toolkit
// is processing events from inside it) the callbacks refuse new commands,
// except the list callback, which only moves the selection.
class TapeEditorGUI {
 public:
  // Builds the two text buffers and the eight windows; shows none of them.
  TapeEditorGUI();
  // Lets pending events through, hides and deletes every window (main
  // window first), then the text buffers; the file list goes last.
  virtual ~TapeEditorGUI();

  // Brings the main window in line with files and selectedFile (a selection
  // past the end moves to the last file), and clears displayUpdateNeeded.
  void updateDisplay();
  // Native file chooser starting in dirName, with the file-name part of
  // fileName proposed (saveMode: a file to write). True when a file was
  // chosen: fileName is then its path and dirName its directory. On false
  // fileName is empty. A null title shows "Select file".
  bool browseFile(std::string& fileName, std::string& dirName,
                  const char *filter, bool saveMode, const char *title);

  // The operations behind the buttons, once the path is known. They report
  // their failures in the error window and do not look at busy.
  // Shows the progress window while the image is decoded, appends its files
  // to the list and clears tapeSaved, even when the image cannot be read.
  // A failure is shown as "'<path>': <message>"; an image that is read
  // without a failure but adds no file gives "'<path>': no Enterprise files
  // found in this image". An image whose files go into an empty list names
  // the tape in the main window's title (see setTapeName).
  // Cancel in the progress window (or its close box) stops the read and
  // takes the files of this image out of the list again.
  void loadTapeImage(const std::string& path);
  void importFile(const std::string& path);
  // Asks before replacing an existing file; leaves tapeSaved alone.
  void exportFile(int index, const std::string& path);
  // Asks before replacing an existing file; sets tapeSaved once written,
  // and then names the tape after the file written.
  void saveTapeImage(const std::string& path);
  // Shows msg in the modal error window until its OK button is pressed.
  // The message wraps at spaces, and a word too long for a line (a path) is
  // broken too (breakLongWords); a message of more than one line makes the
  // window taller by what it needs, with the OK button moved down.
  void showErrorMessage(const char *msg);
  // The main window's title: "tamrovex tape editor - <file name part of
  // path>", or "tamrovex tape editor" for an empty path.
  void setTapeName(const std::string& path);
  // The one-line hint shown beside the file length after a rename, when the
  // stored name differs from what was typed other than in letter case and
  // in white space around it: "Cut to 28 characters", "Non-ASCII stored as
  // _", "Symbols stored as _" or "Spaces stored as _" (the first that
  // applies); null when the name was stored as typed. storedName is the
  // name as TapeFile::setFileName stored it.
  static const char *renameHint(const std::string& typedName,
                                const std::string& storedName);
  // Shows a modal window and processes events until it is hidden again.
  void runModalDialog(Fl_Double_Window *window);

  // Dialog callbacks.
  static void cb_OK(Fl_Widget *w, void *userData);
  static void cb_Cancel(Fl_Widget *w, void *userData);
  static void cb_OK1(Fl_Widget *w, void *userData);
  static void cb_Cancel1(Fl_Widget *w, void *userData);
  static void cb_OK2(Fl_Widget *w, void *userData);
  static void cb_OK3(Fl_Widget *w, void *userData);
  static void cb_OK4(Fl_Widget *w, void *userData);
  static void cb_OK5(Fl_Widget *w, void *userData);
  // Cancel of the progress window: works while busy, as it only asks the
  // read to stop.
  static void cb_CancelLoading(Fl_Widget *w, void *userData);
  static void cb_Channel(Fl_Widget *w, void *userData);
  static void cb_Minimum(Fl_Widget *w, void *userData);
  static void cb_Maximum(Fl_Widget *w, void *userData);
  // Main window callbacks.
  static void cb_fileListBrowser(Fl_Widget *w, void *userData);
  static void cb_fileNameInput(Fl_Widget *w, void *userData);
  static void cb_Load(Fl_Widget *w, void *userData);
  static void cb_Import(Fl_Widget *w, void *userData);
  static void cb_duplicateButton(Fl_Widget *w, void *userData);
  static void cb_removeButton(Fl_Widget *w, void *userData);
  static void cb_moveUpButton(Fl_Widget *w, void *userData);
  static void cb_moveDownButton(Fl_Widget *w, void *userData);
  static void cb_exportButton(Fl_Widget *w, void *userData);
  static void cb_Save(Fl_Widget *w, void *userData);
  static void cb_Options(Fl_Widget *w, void *userData);
  static void cb_About(Fl_Widget *w, void *userData);
  static void cb_notesButton(Fl_Widget *w, void *userData);
  static void cb_Quit(Fl_Widget *w, void *userData);
  static void cb_mainWindow(Fl_Widget *w, void *userData);

  int selectedFile;           // index in the list, -1 for none
  Tamrovex::TapeFiles files;  // the tape being edited
  bool overwriteConfirmed;    // answer of the overwrite dialog (OK: true)
  bool tapeSaved;             // no unsaved changes; answer of quit dialog
  bool busy;                  // an operation is in progress
  bool displayUpdateNeeded;   // the main loop is to call updateDisplay
  int soundFileChannel;       // channel read from multichannel sound files
  float minFreq;              // high-pass cut-off of the sound filter, Hz
  float maxFreq;              // low-pass cut-off of the sound filter, Hz
  std::string tapeDirectory;  // last directory of tape images
  std::string fileDirectory;  // last directory of imported/exported files
  Fl_Text_Buffer *copyrightText;
  // Set by Cancel while a tape image loads; the read looks at it.
  volatile bool loadCancelRequested;
  Fl_Text_Buffer *notesText;  // the notes of the selected file

  Fl_Double_Window *confirmOverwriteWindow;
  Fl_Double_Window *confirmQuitWindow;
  Fl_Double_Window *errorWindow;
  Fl_Box *errorMessageBox;
  Fl_Double_Window *loadingWindow;
  Fl_Progress *loadingProgress;
  Fl_Button *loadingCancelButton;
  Fl_Double_Window *optionsWindow;
  Fl_Counter *channelCounter;
  Fl_Value_Slider *minFreqSlider;
  Fl_Value_Slider *maxFreqSlider;
  Fl_Double_Window *aboutWindow;
  // What the signal showed around the selected file (TapeFile::notes).
  Fl_Double_Window *notesWindow;
  Fl_Double_Window *mainWindow;
  Fl_Hold_Browser *fileListBrowser;
  Fl_Input *fileNameInput;
  Fl_Value_Output *fileLengthDisplay;
  Fl_Check_Button *hasErrorsCheckBox;
  Fl_Check_Button *isCompleteCheckBox;
  Fl_Box *renameHintBox;
  Fl_Button *duplicateButton;
  Fl_Button *removeButton;
  Fl_Button *moveUpButton;
  Fl_Button *moveDownButton;
  Fl_Button *exportButton;
  Fl_Button *notesButton;  // in the details; needs notes to act

 private:
  void createConfirmOverwriteWindow_();
  void createConfirmQuitWindow_();
  void createErrorWindow_();
  void createLoadingWindow_();
  void createOptionsWindow_();
  void createAboutWindow_();
  void createNotesWindow_();
  void createMainWindow_();
  // The notes of the selected file into notesText, and the Notes button
  // enabled when there are any.
  void updateNotes_();
  // The window's user data: the editor that owns the widget.
  static TapeEditorGUI& editorOf_(Fl_Widget *w);
  // The five buttons that act on the selected file, in the output state
  // (no input) or not.
  void setFileButtonsEnabled_(bool isEnabled);
  // Shows the rename hint while the renamed file stays selected; any other
  // selection (or none) clears it for good.
  void updateRenameHint_();

  Fl_Button *errorOKButton_;
  std::string windowTitle_;
  // The file renamed last, while its hint is to be shown, and the hint.
  const Tamrovex::TapeFile *renameHintFile_;
  const char *renameHintText_;

  TapeEditorGUI(const TapeEditorGUI&) = delete;
  TapeEditorGUI& operator=(const TapeEditorGUI&) = delete;
};

#endif  // TAMROVEX_TAPEEDIT_WINDOW_TAPEEDITORGUI_HPP
