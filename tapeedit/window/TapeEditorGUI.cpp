/*
 * Builds the tape editor's windows with FLTK, shows the state of a TapeEditorModel in them and
 * turns their events into calls to that model. A callback finds its editor through the user data
 * of the window it belongs to, calls the model and, where the call reports a change, refreshes the
 * display. updateDisplay() is the way back, from the model to the list, the file details, the
 * notes, the title and an open signal window. Questions and messages run in a nested event loop
 * until their window is hidden, and the answer to a question is left in a flag by the button's
 * callback. Windows refer to text buffers and to the model, which therefore have to outlive them.
 */
#include "tapeedit/window/TapeEditorGUI.hpp"

#include "common/Helpers.hpp"
#include "gui/FltkProgress.hpp"
#include "gui/WindowLook.hpp"
#include "tapeedit/window/SignalWindow.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/fl_draw.H>

#include <algorithm>

// Xlib last: its macros (Status, Bool, None) clash with C++ code.
#include <FL/x.H>

namespace {

  // Shown in a fixed-width font in a 500 pixel wide display: lines are kept
  // to 56 characters so that none needs scrolling sideways.
  const char *const copyrightNotice =
      "tamrovex tape editor\n"
      "Edits the files of Enterprise 64/128 cassette tapes.\n"
      "\n"
      "Copyright (c) 2026 The Tamrovex utilities developers\n"
      "\n"
      "Permission is hereby granted, free of charge, to any\n"
      "person obtaining a copy of this software and associated\n"
      "documentation files (the \"Software\"), to deal in the\n"
      "Software without restriction, including without\n"
      "limitation the rights to use, copy, modify, merge,\n"
      "publish, distribute, sublicense, and/or sell copies of\n"
      "the Software, and to permit persons to whom the Software\n"
      "is furnished to do so, subject to the following\n"
      "conditions:\n"
      "\n"
      "The above copyright notice and this permission notice\n"
      "shall be included in all copies or substantial portions\n"
      "of the Software.\n"
      "\n"
      "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF\n"
      "ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED\n"
      "TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A\n"
      "PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT\n"
      "SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY\n"
      "CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION\n"
      "OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR\n"
      "IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER\n"
      "DEALINGS IN THE SOFTWARE.\n";

  // Prefix of a list line that is drawn in colour 171: a file that was read
  // from a damaged signal or lacks part of its data.
  const char *const damagedFileLinePrefix = "@C171@.";
  // Prefix of the list line of a file that the second reader recovered:
  // colour 60 (dark green), apart from the damaged and the plain ones.
  const char *const recoveredFileLinePrefix = "@C60@.";

  // The error and information windows as laid out for a one-line message;
  // a longer message makes them taller.
  const int messageWindowWidth = 240;
  // At this height the text box covers 15 to 40 and the button 55 to 80. runMessageWindow_ adds
  // the same extra height to window, box and button position, so these gaps stay.
  const int messageWindowHeight = 90;
  const int messageTextWidth = 230;
  const int messageTextHeight = 25;
  // room kept free beside the text inside its box
  const int messageTextMargin = 4;

  // The overwrite question as laid out for its first line alone; the file
  // it names makes it wider, up to questionMaxWindowWidth, and taller.
  const char *const overwriteQuestion = "Overwrite file ?";
  const int questionWindowHeight = 90;
  const int questionBoxWidth = 180;
  const int questionBoxHeight = 25;
  // Leaves 452 pixels for the text: 480 less 20 beside the box and 8 inside it.
  const int questionMaxWindowWidth = 480;
  // the box is 10 pixels in from either side, its text messageTextMargin
  const int questionMaxTextWidth =
      questionMaxWindowWidth - 20 - 2 * messageTextMargin;

  const char *const renameHintTooltip =
      "Names on tape hold up to 28 characters: A-Z, 0-9, '.', '-' and '_'. "
      "Any other character, a space too, is stored as '_', and letter case "
      "is not kept.";

  // Label colours of the widgets that act on the selected file.
  const Fl_Color disabledButtonLabelColor = Fl_Color(52);
  const Fl_Color disabledInputLabelColor = Fl_Color(53);
  const Fl_Color enabledLabelColor = Fl_Color(54);

  // The window is still the open FLTK group on return, so widgets made next become its children
  // until the caller calls end(). The user data is what editorOf_ reads; a window made without it
  // can't use the callbacks below.
  Fl_Double_Window *makeWindow(int w, int h, const char *title,
                               TapeEditorGUI *editor)
  {
    Fl_Double_Window *win = new Fl_Double_Window(w, h, title);
    win->color(Fl_Color(48));
    win->user_data(editor);
    return win;
  }

  // Every widget of a window gets the label size 13.
  void setLabelSizes(Fl_Group *group)
  {
    // Reaches only the children that exist by now, so it is called once a window is complete. The
    // dialogs that fit themselves to their text read the size set here back from the box when they
    // measure.
    for (int i = 0; i < group->children(); i++) {
      Fl_Widget *w = group->child(i);
      w->labelsize(13);
      if (w->as_group())
        setLabelSizes(w->as_group());
    }
  }

  Fl_Button *makeDialogButton(int x, int y, int w, const char *label,
                              Fl_Callback *cb)
  {
    Fl_Button *b = new Fl_Button(x, y, w, 25, label);
    b->selection_color(Fl_Color(50));
    b->callback(cb);
    return b;
  }

  // The buttons form one column at x = 280 with a row each 25 pixels: 20 for the button and 5
  // free. The last row, at 260, ends at 280, level with the bottom of the file list.
  Fl_Button *makeMainButton(int y, const char *label, const char *tooltip,
                            Fl_Callback *cb)
  {
    Fl_Button *b = new Fl_Button(280, y, 70, 20, label);
    b->selection_color(Fl_Color(50));
    b->tooltip(tooltip);
    b->callback(cb);
    return b;
  }

  // An "Are you sure" dialog: a question and OK / Cancel.
  Fl_Double_Window *makeConfirmWindow(const char *title, const char *question,
                                      Fl_Callback *okCallback,
                                      Fl_Callback *cancelCallback,
                                      TapeEditorGUI *editor)
  {
    Fl_Double_Window *win = makeWindow(200, 90, title, editor);
    // The order of these three matters: createConfirmOverwriteWindow_ picks them out again as
    // children 0, 1 and 2.
    new Fl_Box(10, 15, 180, 25, question);
    makeDialogButton(30, 55, 60, "OK", okCallback);
    makeDialogButton(110, 55, 60, "Cancel", cancelCallback);
    win->end();
    // While a modal window is shown, FLTK keeps events from the editor's other windows, so the
    // state asked about can't be changed by a click there before the answer.
    win->set_modal();
    setLabelSizes(win);
    return win;
  }

}  // namespace

// C++ runs the initialisers in the order in which the members are declared, not in the order
// written here, so model has to be declared ahead of the members that are initialised from it. The
// window pointers start as null and are filled in by the body.
TapeEditorGUI::TapeEditorGUI()
  : model(*this),
    selectedFile(model.selectedFile),
    files(model.files),
    overwriteConfirmed(model.overwriteConfirmed),
    tapeSaved(model.tapeSaved),
    busy(model.busy),
    displayUpdateNeeded(model.displayUpdateNeeded),
    soundFileChannel(model.soundFileChannel),
    minFreq(model.minFreq),
    maxFreq(model.maxFreq),
    tapeDirectory(model.tapeDirectory),
    fileDirectory(model.fileDirectory),
    loadCancelRequested(model.loadCancelRequested),
    copyrightText(nullptr),
    notesText(nullptr),
    confirmOverwriteWindow(nullptr),
    confirmQuitWindow(nullptr),
    errorWindow(nullptr),
    errorMessageBox(nullptr),
    informationWindow(nullptr),
    informationMessageBox(nullptr),
    loadingWindow(nullptr),
    loadingProgress(nullptr),
    loadingCancelButton(nullptr),
    optionsWindow(nullptr),
    channelCounter(nullptr),
    minFreqSlider(nullptr),
    maxFreqSlider(nullptr),
    secondPassCheckBox(nullptr),
    aboutWindow(nullptr),
    notesWindow(nullptr),
    mainWindow(nullptr),
    fileListBrowser(nullptr),
    fileNameInput(nullptr),
    fileLengthDisplay(nullptr),
    hasErrorsCheckBox(nullptr),
    isCompleteCheckBox(nullptr),
    renameHintBox(nullptr),
    duplicateButton(nullptr),
    removeButton(nullptr),
    moveUpButton(nullptr),
    moveDownButton(nullptr),
    exportButton(nullptr),
    notesButton(nullptr),
    signalWindow(nullptr),
    errorOKButton_(nullptr),
    informationOKButton_(nullptr),
    overwriteQuestionBox_(nullptr),
    overwriteOKButton_(nullptr),
    overwriteCancelButton_(nullptr),
    windowTitle_(model.getWindowTitle())
{
  // The buffers come first, since the About and notes windows attach them to their text displays.
  copyrightText = new Fl_Text_Buffer();
  copyrightText->text(copyrightNotice);
  notesText = new Fl_Text_Buffer();
  createConfirmOverwriteWindow_();
  createConfirmQuitWindow_();
  createErrorWindow_();
  createInformationWindow_();
  createLoadingWindow_();
  createOptionsWindow_();
  createAboutWindow_();
  createNotesWindow_();
  createSignalWindow_();
  // Comes after the notes window: createMainWindow_ ends with showNotes_, which sets that window's
  // title and fills its buffer.
  createMainWindow_();
}

TapeEditorGUI::~TapeEditorGUI()
{
  Fl_Double_Window *windows[9] = {
    mainWindow,    notesWindow,       aboutWindow,
    optionsWindow, loadingWindow,     informationWindow,
    errorWindow,   confirmQuitWindow, confirmOverwriteWindow
  };
  // Handles the events still waiting while all the windows and the model they act on exist.
  Fl::wait(0.0);
  // Not in the array above because its own destructor hides and deletes its FLTK window. It refers
  // to model.signalView, and model, being a member, is still there during this body.
  delete signalWindow;
  for (Fl_Double_Window *w : windows)
    w->hide();
  // Lets FLTK deal with the hiding before the windows are deleted. Deleting a window deletes its
  // child widgets, so the buttons and boxes that the members point to need no delete of their own.
  Fl::wait(0.0);
  // The text displays refer to the buffers, so these go after the windows.
  for (Fl_Double_Window *w : windows)
    delete w;
  delete notesText;
  delete copyrightText;
}

void TapeEditorGUI::createConfirmOverwriteWindow_()
{
  confirmOverwriteWindow = makeConfirmWindow(
      "Confirm file overwrite", overwriteQuestion, &cb_OK, &cb_Cancel, this);
  // as makeConfirmWindow adds them: the question, OK, Cancel
  overwriteQuestionBox_ =
      static_cast<Fl_Box *>(confirmOverwriteWindow->child(0));
  overwriteOKButton_ =
      static_cast<Fl_Button *>(confirmOverwriteWindow->child(1));
  overwriteCancelButton_ =
      static_cast<Fl_Button *>(confirmOverwriteWindow->child(2));
}

// Fits the dialog to the question and path before each showing. A text measured at 300 by 45 gives
// a box of 308 and a window of 328 by 110 (extra = 45 - 25 = 20), with OK at x = 94 and Cancel at
// 174. A short path gives no less than the 180 by 25 box of the first layout.
void TapeEditorGUI::layoutOverwriteQuestion_(const std::string& path)
{
  // Measuring text needs an open display, and this may run before any window has been shown.
  fl_open_display();
  // a path with spaces is wrapped at them too, where it is too wide
  overwriteQuestionBox_->align(
      Fl_Align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_WRAP));
  Fl_Font font = overwriteQuestionBox_->labelfont();
  Fl_Fontsize size = overwriteQuestionBox_->labelsize();
  std::string text = std::string(overwriteQuestion) + "\n"
                     + Tamrovex::breakLongWords(path, int(font), int(size),
                                                questionMaxTextWidth);
  // Goes in as the width to wrap at and comes back as the width the wrapped text takes. The last
  // argument of fl_measure is 0 so that an '@' in the path is measured as a character and not as a
  // symbol.
  int textW = questionMaxTextWidth;
  int textH = 0;
  fl_font(font, size);
  fl_measure(text.c_str(), textW, textH, 0);
  int boxW = std::max(questionBoxWidth, textW + 2 * messageTextMargin);
  boxW += boxW % 2;  // an even width centres the buttons exactly
  int extra = std::max(0, textH - questionBoxHeight);
  int windowW = boxW + 20;
  // sizing the window moves its children in proportion; they are placed
  // again afterwards, the buttons as a pair in the middle
  confirmOverwriteWindow->size(windowW, questionWindowHeight + extra);
  overwriteQuestionBox_->resize(10, 15, boxW, questionBoxHeight + extra);
  // 140 is the pair of buttons, 60 each, with 20 between them. Cancel is placed as far from the
  // right edge as OK is from the left.
  int okX = (windowW - 140) / 2;
  overwriteOKButton_->resize(okX, 55 + extra, 60, 25);
  overwriteCancelButton_->resize(windowW - okX - 60, 55 + extra, 60, 25);
  // The text is local to this call, so the box has to keep a copy. It is made literal only now,
  // after measuring, so that the size is that of the text as seen.
  overwriteQuestionBox_->copy_label(Tamrovex::literalLabelText(text).c_str());
}

// The two callbacks give their answer through tapeSaved, which confirmQuit returns.
void TapeEditorGUI::createConfirmQuitWindow_()
{
  confirmQuitWindow = makeConfirmWindow(
      "Confirm quit", "Quit without saving tape ?", &cb_OK1, &cb_Cancel1, this);
}

void TapeEditorGUI::createErrorWindow_()
{
  errorWindow =
      makeMessageWindow_("Error", errorMessageBox, errorOKButton_, &cb_OK2);
}

void TapeEditorGUI::createInformationWindow_()
{
  informationWindow = makeMessageWindow_("Information", informationMessageBox,
                                         informationOKButton_, &cb_OK6);
}

// Shared by the error and the information window. messageBox and okButton are references to the
// caller's members, which are set here and used by runMessageWindow_ for each message. okCallback
// has to hide this very window, since runModalDialog waits for that.
Fl_Double_Window *TapeEditorGUI::makeMessageWindow_(const char *title,
                                                    Fl_Box *& messageBox,
                                                    Fl_Button *& okButton,
                                                    Fl_Callback *okCallback)
{
  Fl_Double_Window *win =
      makeWindow(messageWindowWidth, messageWindowHeight, title, this);
  messageBox = new Fl_Box(5, 15, messageTextWidth, messageTextHeight, title);
  messageBox->align(Fl_Align(FL_ALIGN_CENTER | FL_ALIGN_WRAP));
  okButton = makeDialogButton(85, 55, 70, "OK", okCallback);
  win->end();
  win->set_modal();
  setLabelSizes(win);
  return win;
}

void TapeEditorGUI::createLoadingWindow_()
{
  // Grown by a row for Cancel; the bar keeps its place.
  loadingWindow = makeWindow(220, 90, "Loading tape image", this);
  // The same bar serves each load: loadingStarted wraps it in a new progress reporter every time.
  loadingProgress = new Fl_Progress(10, 15, 200, 25);
  loadingProgress->box(FL_THIN_DOWN_BOX);
  loadingProgress->selection_color(Fl_Color(15));
  loadingCancelButton =
      makeDialogButton(80, 55, 60, "Cancel", &cb_CancelLoading);
  loadingCancelButton->tooltip(
      "Stop reading; the files of this tape image are not added");
  // The close box asks the same: the window must stay up while reading.
  loadingWindow->callback(&cb_CancelLoading);
  loadingWindow->end();
  // Keeps clicks on the main window from changing the file list while a tape is being read and
  // events are handled in between.
  loadingWindow->set_modal();
  setLabelSizes(loadingWindow);
}

// The window has no Cancel: each widget's callback hands its value to the model at once, and OK
// only hides the window. The values set here are the model's at the time of construction.
void TapeEditorGUI::createOptionsWindow_()
{
  // 20 pixels wider than first laid out (270 x 170, the frame 250 wide),
  // so that the longest label ("Maximum frequency") ends inside the frame;
  // 35 pixels taller for the second pass's check box
  optionsWindow = makeWindow(290, 205, "Sound file read options", this);
  Fl_Group *g = new Fl_Group(10, 10, 270, 150);
  g->box(FL_THIN_UP_BOX);
  channelCounter = new Fl_Counter(20, 21, 115, 25, "Channel number");
  channelCounter->tooltip(
      "Channel to read (counting from zero) from multichannel files");
  channelCounter->align(FL_ALIGN_RIGHT);
  channelCounter->range(0.0, 255.0);
  channelCounter->step(1.0);
  channelCounter->value(double(soundFileChannel));
  channelCounter->callback(&cb_Channel);
  minFreqSlider = new Fl_Value_Slider(20, 57, 115, 23, "Minimum frequency");
  minFreqSlider->type(FL_HOR_SLIDER);
  minFreqSlider->tooltip("Cutoff frequency of FIR highpass filter, in Hz");
  minFreqSlider->align(FL_ALIGN_RIGHT);
  minFreqSlider->range(50.0, 1200.0);
  minFreqSlider->step(10.0);
  minFreqSlider->value(double(minFreq));
  minFreqSlider->callback(&cb_Minimum);
  maxFreqSlider = new Fl_Value_Slider(20, 91, 115, 23, "Maximum frequency");
  maxFreqSlider->type(FL_HOR_SLIDER);
  maxFreqSlider->tooltip("Cutoff frequency of FIR lowpass filter, in Hz");
  maxFreqSlider->align(FL_ALIGN_RIGHT);
  // Starts above the 1200 Hz at which the minimum's slider ends, so that the two sliders can't be
  // set to cross each other.
  maxFreqSlider->range(1500.0, 12000.0);
  maxFreqSlider->step(100.0);
  maxFreqSlider->value(double(maxFreq));
  maxFreqSlider->callback(&cb_Maximum);
  secondPassCheckBox =
      new Fl_Check_Button(20, 125, 250, 25, "Second pass for damaged chunks");
  secondPassCheckBox->tooltip(
      "Read the chunks that the standard decoder found damaged again from "
      "the sound, with a reader that follows speed changes and noise");
  secondPassCheckBox->value(model.secondPass ? 1 : 0);
  secondPassCheckBox->callback(&cb_SecondPass);
  g->end();
  makeDialogButton(220, 170, 60, "OK", &cb_OK3);
  optionsWindow->end();
  setLabelSizes(optionsWindow);
}

void TapeEditorGUI::createAboutWindow_()
{
  aboutWindow = makeWindow(520, 360, "Copyright information", this);
  Fl_Text_Display *d = new Fl_Text_Display(10, 10, 500, 305);
  d->box(FL_DOWN_BOX);
  d->textfont(FL_COURIER);
  d->textsize(13);
  d->buffer(copyrightText);
  // no sideways scrolling: a line too long for a narrow font fallback wraps
  d->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  makeDialogButton(450, 325, 60, "OK", &cb_OK4);
  aboutWindow->end();
  setLabelSizes(aboutWindow);
}

void TapeEditorGUI::createNotesWindow_()
{
  notesWindow = makeWindow(420, 200, "File notes", this);
  Fl_Text_Display *d = new Fl_Text_Display(10, 10, 400, 145);
  d->box(FL_DOWN_BOX);
  d->textsize(13);
  // The window is not modal and the display follows its buffer, so an open notes window changes
  // with the selection as soon as showNotes_ sets new text.
  d->buffer(notesText);
  d->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  makeDialogButton(350, 165, 60, "OK", &cb_OK5);
  notesWindow->end();
  setLabelSizes(notesWindow);
}

void TapeEditorGUI::createSignalWindow_()
{
  // The window and the editor's model work on the same signal view: what
  // followSelectionInSignalView changes is what the window's update() reads.
  signalWindow = new SignalWindow(model.signalView);
  Tamrovex::setWindowIcon(signalWindow->window, 0);
}

void TapeEditorGUI::createMainWindow_()
{
  // FLTK keeps the pointer it is given as a title, so windowTitle_ has to hold the text for as
  // long as it is shown; see showTitle_.
  mainWindow = makeWindow(360, 415, windowTitle_.c_str(), this);
  // The close box asks the same question as Quit, instead of FLTK's default of hiding the window
  // at once. The user data given here is the same pointer that makeWindow set.
  mainWindow->callback(&cb_mainWindow, this);
  fileListBrowser = new Fl_Hold_Browser(10, 10, 260, 270);
  fileListBrowser->textsize(13);
  // also a click on the line that is already selected
  fileListBrowser->when(FL_WHEN_RELEASE_ALWAYS);
  fileListBrowser->callback(&cb_fileListBrowser);
  createFileDetails_();
  createMainButtons_();
  mainWindow->end();
  setLabelSizes(mainWindow);
  // Starts in the state for no selected file. Both calls touch widgets made by the two create
  // methods above, so they can't come earlier.
  setFileButtonsEnabled_(false);
  showNotes_(nullptr);
}

void TapeEditorGUI::createFileDetails_()
{
  Fl_Group *g = new Fl_Group(10, 290, 340, 115);
  g->box(FL_THIN_UP_BOX);
  // The fields start at x = 90, so that their labels on the left keep clear
  // of the frame.
  fileNameInput = new Fl_Input(90, 300, 250, 25, "File name");
  // the name is taken when the field is left, or at once on Enter
  fileNameInput->when(FL_WHEN_RELEASE | FL_WHEN_ENTER_KEY);
  fileNameInput->callback(&cb_fileNameInput);
  fileLengthDisplay = new Fl_Value_Output(90, 335, 60, 25, "File length");
  fileLengthDisplay->range(0.0, 10000000.0);
  fileLengthDisplay->step(1.0);
  // An output widget takes no mouse or key events: the length and the two check boxes below are
  // there to be read, not set.
  fileLengthDisplay->set_output();
  Fl_Box *unit = new Fl_Box(150, 335, 40, 25, "bytes");
  unit->align(Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE));
  // in italics, to set the hint apart from the unit before it
  renameHintBox = new Fl_Box(194, 335, 146, 25);
  renameHintBox->align(Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE));
  renameHintBox->labelfont(FL_HELVETICA_ITALIC);
  hasErrorsCheckBox = new Fl_Check_Button(90, 370, 25, 25, "Has errors");
  hasErrorsCheckBox->align(FL_ALIGN_LEFT);
  hasErrorsCheckBox->set_output();
  isCompleteCheckBox = new Fl_Check_Button(200, 370, 25, 25, "Is complete");
  isCompleteCheckBox->align(FL_ALIGN_LEFT);
  isCompleteCheckBox->set_output();
  // In the free end of the marks' row: what the signal showed around the
  // file, when it showed anything.
  notesButton = new Fl_Button(270, 372, 70, 20, "Notes...");
  notesButton->selection_color(Fl_Color(50));
  notesButton->tooltip("Show what the tape signal showed around this file "
                       "(chunks lost, files gone), with positions");
  notesButton->callback(&cb_notesButton);
  g->end();
}

// Only the buttons that act on the selected file are kept in members, because
// setFileButtonsEnabled_ has to reach them again. The others are always enabled and need no
// pointer.
void TapeEditorGUI::createMainButtons_()
{
  makeMainButton(10, "Load...",
                 "Load files from tape image (tamrovex tape file, sound file, "
                 "or EPTE/TAPir tape file)",
                 &cb_Load);
  makeMainButton(35, "Import...", "Add a file to the tape from disk",
                 &cb_Import);
  duplicateButton = makeMainButton(
      60, "Duplicate",
      "Make a copy of the currently selected file at the end of the tape",
      &cb_duplicateButton);
  removeButton =
      makeMainButton(85, "Remove", "Delete currently selected file from tape",
                     &cb_removeButton);
  // In an FLTK label "@" starts a symbol and the digit turns it towards that key of the numeric
  // keypad: "@8->" is an arrow up and "@2->" one down.
  moveUpButton = makeMainButton(
      110, "@8->",
      "Move currently selected file towards the beginning of the tape",
      &cb_moveUpButton);
  moveDownButton = makeMainButton(
      135, "@2->", "Move currently selected file towards the end of the tape",
      &cb_moveDownButton);
  exportButton =
      makeMainButton(160, "Export...", "Save currently selected file to disk",
                     &cb_exportButton);
  makeMainButton(185, "Save...", "Save all files to tape image", &cb_Save);
  makeMainButton(210, "Options...", "Set options", &cb_Options);
  makeMainButton(235, "About...", "Display copyright information", &cb_About);
  makeMainButton(260, "Quit", "Exit tape editor", &cb_Quit);
}

// Works for a window, as passed by a close box, and for a widget inside one. It holds for windows
// made by makeWindow only: the signal window's user data is a SignalWindow, which has its own
// windowOf_.
TapeEditorGUI& TapeEditorGUI::editorOf_(Fl_Widget *w)
{
  Fl_Window *win = w->as_window();
  if (!win)
    win = w->window();
  return *(static_cast<TapeEditorGUI *>(win->user_data()));
}

// Buttons are switched off by making them output widgets, which get no events, and the label
// colour is what shows it. The two have to change together, or a dead button would look usable.
void TapeEditorGUI::setFileButtonsEnabled_(bool isEnabled)
{
  Fl_Button *buttons[5] = { duplicateButton, removeButton, moveUpButton,
                            moveDownButton, exportButton };
  for (Fl_Button *b : buttons) {
    if (isEnabled) {
      b->clear_output();
      b->labelcolor(enabledLabelColor);
    }
    else {
      b->set_output();
      b->labelcolor(disabledButtonLabelColor);
    }
  }
}

// ---------------------------------------------------------------- display

void TapeEditorGUI::updateDisplay()
{
  // Runs before anything is read from the model, so that all parts of the display show the state
  // it leaves.
  model.prepareDisplay();
  const Tamrovex::TapeFile *selected = model.getSelectedFile();
  showFileDetails_(selected);
  showFileList_();
  showRenameHint_();
  if (selected)
    fileListBrowser->select(selectedFile + 1);
  else
    fileListBrowser->deselect();
  showNotes_(selected);
  showTitle_();
  mainWindow->redraw();
  showSignalOfSelection_();
}

void TapeEditorGUI::showSignalOfSelection_()
{
  // The order of the test matters: while the window is hidden the model is not asked to follow the
  // selection. openSignalWindow brings the view up to date through openSignalView instead.
  if (signalWindow->window->shown() && model.followSelectionInSignalView())
    signalWindow->update();
}

void TapeEditorGUI::showFileList_()
{
  int nFiles = files.getFileCount();
  // Adds or removes lines at the end until the count fits and then sets each text anew. Clearing
  // the list instead would scroll it back to the top at each update.
  while (fileListBrowser->size() < nFiles)
    fileListBrowser->add("");
  while (fileListBrowser->size() > nFiles)
    fileListBrowser->remove(fileListBrowser->size());
  for (int i = 0; i < nFiles; i++) {
    const Tamrovex::TapeFile& f = *(files.getFile(i));
    std::string line = Tamrovex::TapeEditorModel::listLine(f);
    // A file that is both damaged and recovered gets the damaged colour. The "@." at the end of
    // either prefix tells the browser to take the rest of the line as it is, so an '@' after it is
    // not read as a format code.
    if (Tamrovex::TapeEditorModel::isDamaged(f))
      line = damagedFileLinePrefix + line;
    else if (Tamrovex::TapeEditorModel::isRecovered(f))
      line = recoveredFileLinePrefix + line;
    fileListBrowser->text(i + 1, line.c_str());
  }
}

void TapeEditorGUI::showFileDetails_(const Tamrovex::TapeFile *selected)
{
  // Without a selection the fields are emptied as well as switched off, so that nothing of the
  // file shown before stays behind.
  if (!selected) {
    fileNameInput->set_output();
    fileNameInput->labelcolor(disabledInputLabelColor);
    fileNameInput->value("");
    hasErrorsCheckBox->value(0);
    isCompleteCheckBox->value(0);
    fileLengthDisplay->value(0.0);
    setFileButtonsEnabled_(false);
    return;
  }
  fileNameInput->clear_output();
  fileNameInput->labelcolor(enabledLabelColor);
  setFileButtonsEnabled_(true);
  // Setting the value from code doesn't run cb_fileNameInput, so showing a name is not taken for
  // renaming the file.
  fileNameInput->value(selected->getFileName().c_str());
  hasErrorsCheckBox->value(selected->hasErrors ? 1 : 0);
  isCompleteCheckBox->value(selected->isComplete ? 1 : 0);
  fileLengthDisplay->value(double(selected->fileData.size()));
}

void TapeEditorGUI::showRenameHint_()
{
  const char *hint = model.getRenameHint();
  // label() doesn't copy, so the hint's text has to stay in place until the next call; the model
  // passes null when there is none.
  renameHintBox->label(hint ? hint : "");
  // the rule behind the hint, while there is one
  renameHintBox->tooltip(hint ? renameHintTooltip : nullptr);
}

void TapeEditorGUI::showNotes_(const Tamrovex::TapeFile *selected)
{
  // text() and copy_label() take copies, so the strings made for these calls may go at the end of
  // the statement.
  notesText->text(
      selected ? Tamrovex::TapeEditorModel::notesText(*selected).c_str() : "");
  notesWindow->copy_label(
      Tamrovex::TapeEditorModel::notesTitle(selected).c_str());
  // Tests the notes themselves, so a file without any leaves the button off even though a file is
  // selected.
  if (selected && !selected->notes.empty()) {
    notesButton->clear_output();
    notesButton->labelcolor(enabledLabelColor);
  }
  else {
    notesButton->set_output();
    notesButton->labelcolor(disabledButtonLabelColor);
  }
}

void TapeEditorGUI::showTitle_()
{
  std::string title = model.getWindowTitle();
  if (title != windowTitle_) {
    // Assigning can move the string's storage, to which the window's label still points, so
    // label() has to follow each change of windowTitle_.
    windowTitle_ = title;
    mainWindow->label(windowTitle_.c_str());
  }
}

// ------------------------------------------------ dialogs and operations

bool TapeEditorGUI::browseFile(std::string& fileName, std::string& dirName,
                               const char *filter, bool saveMode,
                               const char *title)
{
  // On entry fileName is the name to propose and dirName the folder to start in. After a choice
  // both are replaced by what was chosen and the result is true; on cancel or failure fileName is
  // empty and dirName unchanged.
  Fl_Native_File_Chooser chooser;
  chooser.type(saveMode ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE
                        : Fl_Native_File_Chooser::BROWSE_FILE);
  chooser.title(title ? title : "Select file");
  if (filter)
    chooser.filter(filter);
  chooser.directory(dirName.c_str());
  std::string dirPart;
  std::string baseName;
  // Only the name part is proposed; the folder part is dropped, since the start folder is
  // dirName's.
  Tamrovex::splitPath(fileName, dirPart, baseName);
  // Without a name to propose, none is preset: FLTK's own chooser (used
  // where GTK is missing) would otherwise ignore the start directory.
  if (!baseName.empty())
    chooser.preset_file(baseName.c_str());
  fileName.clear();
  if (chooser.show() != 0)
    return false;  // cancelled (1) or failed (-1)
  const char *chosen = chooser.filename();
  if (!chosen || chosen[0] == '\0')
    return false;
  fileName = chosen;
  // Stripped before it is split, so that dirName is taken from the same path that the caller gets.
  Tamrovex::stripString(fileName);
  Tamrovex::splitPath(fileName, dirName, baseName);
  return true;
}

void TapeEditorGUI::loadTapeImage(const std::string& path)
{
  model.loadTapeImage(path);
  // Updates whether or not the load worked, as no result is looked at here; the same goes for
  // importFile.
  updateDisplay();
}

void TapeEditorGUI::importFile(const std::string& path)
{
  model.importFile(path);
  updateDisplay();
}

void TapeEditorGUI::exportFile(int index, const std::string& path)
{
  model.exportFile(index, path);
}

void TapeEditorGUI::saveTapeImage(const std::string& path)
{
  model.saveTapeImage(path);
  // The title is the one part of the display that is refreshed after saving; the list and the file
  // details stay as they are.
  showTitle_();
}

void TapeEditorGUI::showErrorMessage(const char *msg)
{
  runMessageWindow_(errorWindow, errorMessageBox, errorOKButton_, msg);
}

void TapeEditorGUI::showInformationMessage(const char *msg)
{
  runMessageWindow_(informationWindow, informationMessageBox,
                    informationOKButton_, msg);
}

// Fits the window to the message, shows it and returns once it has been closed. A text 65 pixels
// high gives extra = 40: the window grows to 130, the box to 65, and OK moves down to 95. A
// message of one line keeps the first layout, and null is shown as an empty text.
void TapeEditorGUI::runMessageWindow_(Fl_Double_Window *window,
                                      Fl_Box *messageBox, Fl_Button *okButton,
                                      const char *msg)
{
  fl_open_display();
  Fl_Font font = messageBox->labelfont();
  Fl_Fontsize size = messageBox->labelsize();
  std::string text =
      Tamrovex::breakLongWords(msg ? msg : "", int(font), int(size),
                               messageTextWidth - 2 * messageTextMargin);
  // the height of the text as the box will wrap it
  int textW = messageTextWidth;
  int textH = 0;
  fl_font(font, size);
  fl_measure(text.c_str(), textW, textH, 0);
  int extra = textH - messageTextHeight;
  if (extra < 0)
    extra = 0;
  // sizing the window moves its children in proportion; they are placed
  // again afterwards
  window->size(messageWindowWidth, messageWindowHeight + extra);
  messageBox->resize(5, 15, messageTextWidth, messageTextHeight + extra);
  okButton->resize(85, 55 + extra, 70, 25);
  messageBox->copy_label(Tamrovex::literalLabelText(text).c_str());
  runModalDialog(window);
  // Replaces the copied message, which FLTK frees, so that the box holds no old text between
  // showings.
  messageBox->label("");
}

void TapeEditorGUI::setTapeName(const std::string& path)
{
  model.setTapeName(path);
  showTitle_();
}

const char *TapeEditorGUI::renameHint(const std::string& typedName,
                                      const std::string& storedName)
{
  return Tamrovex::TapeEditorModel::renameHint(typedName, storedName);
}

// Returns when the window is hidden, by whichever means, so it has no result of its own: a caller
// that needs an answer reads a flag set by the button's callback. Events of the whole program are
// handled meanwhile, which lets timers and redraws go on.
void TapeEditorGUI::runModalDialog(Fl_Double_Window *window)
{
  window->show();
  do {
    Fl::wait(0.05);
  } while (window->shown());
}

void TapeEditorGUI::openSignalWindow()
{
  // On false nothing is opened, and a signal window that is already open is left as it is.
  if (!model.openSignalView())
    return;
  // Has to come before show(), since placeBeside moves a window only until its first showing.
  signalWindow->placeBeside(mainWindow);
  signalWindow->show();
}

void TapeEditorGUI::showListMenu_()
{
  static const Fl_Menu_Item items[] = {
    { "Signal...", 0, nullptr, nullptr, 0, 0, 0, 13, 0 },
    { nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0 }
  };
  // Waits until the menu is closed. The result points into items, hence the comparison by address,
  // or is null when nothing was picked, which then does nothing.
  const Fl_Menu_Item *chosen = items->popup(Fl::event_x(), Fl::event_y());
  if (chosen == &items[0])
    openSignalWindow();
}

void TapeEditorGUI::showError(const std::string& message)
{
  showErrorMessage(message.c_str());
}

void TapeEditorGUI::showInformation(const std::string& message)
{
  showInformationMessage(message.c_str());
}

bool TapeEditorGUI::confirmOverwrite(const std::string& path)
{
  layoutOverwriteQuestion_(path);
  // Cleared first, so that closing the window without using a button counts as a no and an earlier
  // yes can't carry over.
  overwriteConfirmed = false;
  runModalDialog(confirmOverwriteWindow);
  return overwriteConfirmed;
}

bool TapeEditorGUI::confirmQuit()
{
  // OK sets tapeSaved, Cancel clears it
  runModalDialog(confirmQuitWindow);
  return tapeSaved;
}

bool TapeEditorGUI::chooseFile(std::string& fileName, std::string& dirName,
                               bool saveMode, const char *title)
{
  // The null filter leaves the chooser without a file type restriction.
  return browseFile(fileName, dirName, nullptr, saveMode, title);
}

// The reporter belongs to loadProgress_, and the caller only borrows it: the pointer holds until
// loadingEnded or the next loadingStarted. It is given the address of loadCancelRequested, the
// flag shared with it for cancelling.
Tamrovex::ProgressReporter *TapeEditorGUI::loadingStarted()
{
  loadingWindow->show();
  loadProgress_.reset(
      new Tamrovex::FltkProgress(loadingProgress, &loadCancelRequested));
  return loadProgress_.get();
}

void TapeEditorGUI::loadingEnded()
{
  loadProgress_.reset();
  loadingWindow->hide();
}

// ---------------------------------------------------------------- dialogs

void TapeEditorGUI::cb_OK(Fl_Widget *w, void *)
{
  // Hiding the window ends the loop in runModalDialog, after which confirmOverwrite returns the
  // flag; it is therefore set before the window goes.
  TapeEditorGUI& editor = editorOf_(w);
  editor.overwriteConfirmed = true;
  editor.confirmOverwriteWindow->hide();
}

void TapeEditorGUI::cb_Cancel(Fl_Widget *w, void *)
{
  TapeEditorGUI& editor = editorOf_(w);
  editor.overwriteConfirmed = false;
  editor.confirmOverwriteWindow->hide();
}

void TapeEditorGUI::cb_OK1(Fl_Widget *w, void *)
{
  TapeEditorGUI& editor = editorOf_(w);
  // Nothing is saved here: the flag is set as the answer "quit anyway", which confirmQuit passes
  // on.
  editor.tapeSaved = true;
  editor.confirmQuitWindow->hide();
}

void TapeEditorGUI::cb_Cancel1(Fl_Widget *w, void *)
{
  TapeEditorGUI& editor = editorOf_(w);
  editor.tapeSaved = false;
  editor.confirmQuitWindow->hide();
}

void TapeEditorGUI::cb_OK2(Fl_Widget *w, void *)
{
  editorOf_(w).errorWindow->hide();
}

void TapeEditorGUI::cb_OK3(Fl_Widget *w, void *)
{
  // The options, About and notes windows are opened by show() alone, with nothing waiting for
  // them, so hiding is all there is to do. The error and information windows hide in the same way,
  // but that lets runMessageWindow_ go on.
  editorOf_(w).optionsWindow->hide();
}

void TapeEditorGUI::cb_OK4(Fl_Widget *w, void *)
{
  editorOf_(w).aboutWindow->hide();
}

void TapeEditorGUI::cb_OK5(Fl_Widget *w, void *)
{
  editorOf_(w).notesWindow->hide();
}

void TapeEditorGUI::cb_OK6(Fl_Widget *w, void *)
{
  editorOf_(w).informationWindow->hide();
}

void TapeEditorGUI::cb_CancelLoading(Fl_Widget *w, void *)
{
  // Only passes the wish on to the model. The window stays up until loadingEnded hides it, so it
  // can't vanish while reading still goes on.
  editorOf_(w).model.cancelLoading();
}

void TapeEditorGUI::cb_Channel(Fl_Widget *w, void *)
{
  // The cast holds because this callback is set on the counter alone; the same goes for the check
  // box and the sliders below.
  editorOf_(w).model.setSoundFileChannel(static_cast<Fl_Counter *>(w)->value());
}

void TapeEditorGUI::cb_SecondPass(Fl_Widget *w, void *)
{
  editorOf_(w).model.setSecondPass(static_cast<Fl_Check_Button *>(w)->value()
                                   != 0);
}

void TapeEditorGUI::cb_Minimum(Fl_Widget *w, void *)
{
  editorOf_(w).model.setMinFreq(static_cast<Fl_Value_Slider *>(w)->value());
}

void TapeEditorGUI::cb_Maximum(Fl_Widget *w, void *)
{
  editorOf_(w).model.setMaxFreq(static_cast<Fl_Value_Slider *>(w)->value());
}

// ------------------------------------------------------------ main window

void TapeEditorGUI::cb_fileListBrowser(Fl_Widget *w, void *)
{
  TapeEditorGUI& editor = editorOf_(w);
  editor.model.selectFile(editor.fileListBrowser->value() - 1);
  bool isRelease = (Fl::event() == FL_RELEASE);
  // The browser also runs this callback for keys, so the event has to be a mouse release.
  // event_clicks() is 0 for a single click and more for a double one.
  if (isRelease && Fl::event_button() == FL_LEFT_MOUSE && Fl::event_clicks())
    editor.openSignalWindow();
  else if (isRelease && Fl::event_button() == FL_RIGHT_MOUSE)
    editor.showListMenu_();
}

void TapeEditorGUI::cb_fileNameInput(Fl_Widget *w, void *)
{
  // the main loop's display update then shows the cleaned name
  TapeEditorGUI& editor = editorOf_(w);
  editor.model.renameSelectedFile(editor.fileNameInput->value());
}

void TapeEditorGUI::cb_Load(Fl_Widget *w, void *)
{
  TapeEditorGUI& editor = editorOf_(w);
  // A false result leaves the display alone; the callbacks below that change the list work in the
  // same way.
  if (editor.model.loadChosenImage())
    editor.updateDisplay();
}

void TapeEditorGUI::cb_Import(Fl_Widget *w, void *)
{
  TapeEditorGUI& editor = editorOf_(w);
  if (editor.model.importChosenFile())
    editor.updateDisplay();
}

void TapeEditorGUI::cb_duplicateButton(Fl_Widget *w, void *)
{
  TapeEditorGUI& editor = editorOf_(w);
  if (editor.model.duplicateSelectedFile())
    editor.updateDisplay();
}

void TapeEditorGUI::cb_removeButton(Fl_Widget *w, void *)
{
  TapeEditorGUI& editor = editorOf_(w);
  if (editor.model.removeSelectedFile())
    editor.updateDisplay();
}

void TapeEditorGUI::cb_moveUpButton(Fl_Widget *w, void *)
{
  TapeEditorGUI& editor = editorOf_(w);
  if (editor.model.moveSelectedFileUp())
    editor.updateDisplay();
}

void TapeEditorGUI::cb_moveDownButton(Fl_Widget *w, void *)
{
  TapeEditorGUI& editor = editorOf_(w);
  if (editor.model.moveSelectedFileDown())
    editor.updateDisplay();
}

void TapeEditorGUI::cb_exportButton(Fl_Widget *w, void *)
{
  // Needs no refresh: neither the list nor the title is redrawn after an export.
  editorOf_(w).model.exportSelectedFile();
}

void TapeEditorGUI::cb_Save(Fl_Widget *w, void *)
{
  TapeEditorGUI& editor = editorOf_(w);
  if (editor.model.saveChosenImage())
    editor.showTitle_();
}

void TapeEditorGUI::cb_Options(Fl_Widget *w, void *)
{
  editorOf_(w).optionsWindow->show();
}

void TapeEditorGUI::cb_About(Fl_Widget *w, void *)
{
  editorOf_(w).aboutWindow->show();
}

void TapeEditorGUI::cb_notesButton(Fl_Widget *w, void *)
{
  TapeEditorGUI& editor = editorOf_(w);
  const Tamrovex::TapeFile *f = editor.model.getSelectedFile();
  // Tested again here, so that the window never opens empty, whatever state the button is in.
  if (f && !f->notes.empty())
    editor.notesWindow->show();
}

void TapeEditorGUI::cb_Quit(Fl_Widget *w, void *)
{
  TapeEditorGUI& editor = editorOf_(w);
  // A refusal leaves the window as it was. Otherwise it is only hidden; the destructor deletes it.
  if (editor.model.mayQuit())
    editor.mainWindow->hide();
}

void TapeEditorGUI::cb_mainWindow(Fl_Widget *w, void *userData)
{
  // w is the main window itself here and not a button in it, a case that editorOf_ allows for.
  cb_Quit(w, userData);
}
