#ifndef TAMROVEX_TAPEEDIT_WINDOW_TAPEEDITORGUI_HPP
#define TAMROVEX_TAPEEDIT_WINDOW_TAPEEDITORGUI_HPP

#include "gui/FltkProgress.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapeedit/TapeEditorFeedback.hpp"
#include "tapeedit/TapeEditorModel.hpp"

#include <memory>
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
class SignalWindow;

// The tape editor's window: the main window with the file list of the tape
// being edited, and its eight dialogs. The state and every rule behind the
// buttons are the model's (TapeEditorModel); the callbacks hand each click
// to it, answer its questions with the dialogs, and bring the display up to
// date. Everything runs on the GUI thread; every operation runs to its end
// inside a button callback, and failures are shown unchanged in the error
// window.
//
// Each window carries this object as its user data; the static callbacks
// find it there. While busy is set (an operation is running and the toolkit
// is processing events from inside it) the model refuses new commands,
// except the list's selection and the Cancel of a load.
class TapeEditorGUI : private Tamrovex::TapeEditorFeedback {
 public:
  // Builds the two text buffers and the nine windows; shows none of them.
  TapeEditorGUI();
  // Lets pending events through, hides and deletes every window (main
  // window first), then the text buffers; the file list goes last.
  ~TapeEditorGUI() override;

  // Brings the main window in line with files and selectedFile (a selection
  // past the end moves to the last file), and clears displayUpdateNeeded.
  void updateDisplay();
  // Native file chooser starting in dirName, with the file-name part of
  // fileName proposed (saveMode: a file to write). True when a file was
  // chosen: fileName is then its path and dirName its directory. On false
  // fileName is empty. A null title shows "Select file".
  bool browseFile(std::string& fileName, std::string& dirName,
                  const char *filter, bool saveMode, const char *title);

  // The operations behind the buttons, once the path is known (see
  // TapeEditorModel for what each does and shows); the first two bring the
  // display up to date afterwards, the last two the title.
  // Shows the progress window while the image is decoded; Cancel in it (or
  // its close box) stops the read and takes the files of this image out of
  // the list again.
  void loadTapeImage(const std::string& path);
  void importFile(const std::string& path);
  void exportFile(int index, const std::string& path);
  void saveTapeImage(const std::string& path);
  // Shows msg in the modal error window until its OK button is pressed.
  // The message wraps at spaces, and a word too long for a line (a path) is
  // broken too (breakLongWords); a message of more than one line makes the
  // window taller by what it needs, with the OK button moved down.
  void showErrorMessage(const char *msg);
  // Shows msg in the modal information window ("Information") until its OK
  // button is pressed; laid out and grown as the error window is.
  void showInformationMessage(const char *msg);
  // Names the tape in the main window's title: "tamrovex tape editor -
  // <file name part of path>", or "tamrovex tape editor" for an empty path.
  void setTapeName(const std::string& path);
  // See TapeEditorModel::renameHint.
  static const char *renameHint(const std::string& typedName,
                                const std::string& storedName);
  // Shows a modal window and processes events until it is hidden again.
  void runModalDialog(Fl_Double_Window *window);
  // Shows the "Signal" window for the selected file (model.openSignalView);
  // refused while busy. Reached by a double click on a list line and by
  // the list's menu (a right click on it).
  void openSignalWindow();

  // Dialog callbacks.
  static void cb_OK(Fl_Widget *w, void *userData);
  static void cb_Cancel(Fl_Widget *w, void *userData);
  static void cb_OK1(Fl_Widget *w, void *userData);
  static void cb_Cancel1(Fl_Widget *w, void *userData);
  static void cb_OK2(Fl_Widget *w, void *userData);
  static void cb_OK3(Fl_Widget *w, void *userData);
  static void cb_OK4(Fl_Widget *w, void *userData);
  static void cb_OK5(Fl_Widget *w, void *userData);
  static void cb_OK6(Fl_Widget *w, void *userData);
  // Cancel of the progress window: works while busy, as it only asks the
  // read to stop.
  static void cb_CancelLoading(Fl_Widget *w, void *userData);
  static void cb_Channel(Fl_Widget *w, void *userData);
  static void cb_Minimum(Fl_Widget *w, void *userData);
  static void cb_Maximum(Fl_Widget *w, void *userData);
  static void cb_SecondPass(Fl_Widget *w, void *userData);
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

  // The editor's state and rules. The fields that follow it up to
  // copyrightText are its own fields, under the names the window has always
  // had for them.
  Tamrovex::TapeEditorModel model;
  int& selectedFile;           // index in the list, -1 for none
  Tamrovex::TapeFiles& files;  // the tape being edited
  bool& overwriteConfirmed;    // answer of the overwrite dialog (OK: true)
  bool& tapeSaved;             // no unsaved changes; answer of quit dialog
  bool& busy;                  // an operation is in progress
  bool& displayUpdateNeeded;   // the main loop is to call updateDisplay
  int& soundFileChannel;       // channel read from multichannel sound files
  float& minFreq;              // high-pass cut-off of the sound filter, Hz
  float& maxFreq;              // low-pass cut-off of the sound filter, Hz
  std::string& tapeDirectory;  // last directory of tape images
  std::string& fileDirectory;  // last directory of imported/exported files
  // Set by Cancel while a tape image loads; the read looks at it.
  volatile bool& loadCancelRequested;
  Fl_Text_Buffer *copyrightText;
  Fl_Text_Buffer *notesText;  // the notes of the selected file

  Fl_Double_Window *confirmOverwriteWindow;
  Fl_Double_Window *confirmQuitWindow;
  Fl_Double_Window *errorWindow;
  Fl_Box *errorMessageBox;
  // What an operation that succeeded wants the user to know (Save of
  // damaged files).
  Fl_Double_Window *informationWindow;
  Fl_Box *informationMessageBox;
  Fl_Double_Window *loadingWindow;
  Fl_Progress *loadingProgress;
  Fl_Button *loadingCancelButton;
  Fl_Double_Window *optionsWindow;
  Fl_Counter *channelCounter;
  Fl_Value_Slider *minFreqSlider;
  Fl_Value_Slider *maxFreqSlider;
  Fl_Check_Button *secondPassCheckBox;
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
  // The signal of a file (model.signalView); built with the other windows.
  SignalWindow *signalWindow;

 private:
  // The model's questions, answered with the dialogs.
  void showError(const std::string& message) override;
  void showInformation(const std::string& message) override;
  // The question names the file: "Overwrite file ?" and the path on the
  // lines below, the window growing to fit it (up to a width, beyond which
  // the path is broken over lines).
  bool confirmOverwrite(const std::string& path) override;
  bool confirmQuit() override;
  bool chooseFile(std::string& fileName, std::string& dirName, bool saveMode,
                  const char *title) override;
  // The progress window is shown while a load runs, its bar following it.
  Tamrovex::ProgressReporter *loadingStarted() override;
  void loadingEnded() override;

  void createConfirmOverwriteWindow_();
  void createConfirmQuitWindow_();
  void createErrorWindow_();
  void createInformationWindow_();
  // A message window of the error window's layout: its box and OK button
  // go to messageBox and okButton.
  Fl_Double_Window *makeMessageWindow_(const char *title, Fl_Box *& messageBox,
                                       Fl_Button *& okButton,
                                       void (*okCallback)(Fl_Widget *, void *));
  // Wraps msg into messageBox, grows the window for it and runs it.
  void runMessageWindow_(Fl_Double_Window *window, Fl_Box *messageBox,
                         Fl_Button *okButton, const char *msg);
  void createLoadingWindow_();
  void createOptionsWindow_();
  void createAboutWindow_();
  void createNotesWindow_();
  void createSignalWindow_();
  void createMainWindow_();
  void createFileDetails_();
  void createMainButtons_();
  // The parts of updateDisplay: the list lines (damaged files drawn in
  // colour 171), the fields of the selected file (dimmed without one), the
  // rename hint, the notes of the selected file into notesText with the
  // Notes button enabled when there are any, and the title.
  void showFileList_();
  void showFileDetails_(const Tamrovex::TapeFile *selected);
  void showRenameHint_();
  void showNotes_(const Tamrovex::TapeFile *selected);
  void showTitle_();
  // An open "Signal" window follows the selection to another file.
  void showSignalOfSelection_();
  // The list's menu at the mouse: "Signal...".
  void showListMenu_();
  // The window's user data: the editor that owns the widget.
  static TapeEditorGUI& editorOf_(Fl_Widget *w);
  // The five buttons that act on the selected file, in the output state
  // (no input) or not.
  void setFileButtonsEnabled_(bool isEnabled);

  // Sizes the overwrite question for the file it names.
  void layoutOverwriteQuestion_(const std::string& path);

  Fl_Button *errorOKButton_;
  Fl_Button *informationOKButton_;
  Fl_Box *overwriteQuestionBox_;
  Fl_Button *overwriteOKButton_;
  Fl_Button *overwriteCancelButton_;
  std::string windowTitle_;
  // Follows a running load in loadingProgress.
  std::unique_ptr<Tamrovex::FltkProgress> loadProgress_;

  TapeEditorGUI(const TapeEditorGUI&) = delete;
  TapeEditorGUI& operator=(const TapeEditorGUI&) = delete;
};

#endif  // TAMROVEX_TAPEEDIT_WINDOW_TAPEEDITORGUI_HPP
