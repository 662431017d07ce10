/*
 * Builds two FLTK windows, one that gathers the installation choices and one that reports
 * failures, and links the ROM download to them. The widget callbacks only store flags in the
 * owning object, which they reach through the user_data of their window; the caller runs the FLTK
 * event loop and polls those flags. Error reports run an event loop of their own until the error
 * window is closed, or go to stderr when no display can be opened. During a download the main
 * window's title shows the progress, and its Cancel flag is how the user asks to stop.
 */
#include "installer/window/TamrovexConfigInstallerGUI.hpp"

#include "gui/WindowLook.hpp"
#include "installer/ROMPackage.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <cstdio>
#include <exception>

#if !defined(_WIN32) && !defined(__APPLE__)
// Xlib last: it defines macros (Status, Bool, None) that clash with C++ code.
#include <FL/x.H>
#include <X11/Xlib.h>
#endif

namespace {

  const char *const mainWindowTitle = "Install tamrovex configuration files";

  // The error window as laid out for a message of up to five lines; a
  // longer one makes it taller.
  const int errorWindowWidth = 330;
  const int errorWindowHeight = 150;
  const int errorTextWidth = 300;
  const int errorTextHeight = 85;
  // room kept free around the text inside its box
  const int errorTextMargin = 4;

  // Works only for a widget inside one of the two windows, since both carry the object in
  // user_data. A top-level window has no window() of its own, which is why mainWindowCallback
  // takes its userData argument instead.
  TamrovexConfigInstallerGUI *guiOf(Fl_Widget *w)
  {
    return static_cast<TamrovexConfigInstallerGUI *>(w->window()->user_data());
  }

  void mainWindowCallback(Fl_Widget *w, void *userData)
  {
    (void) w;
    // the close box counts as Cancel; the window stays on screen
    TamrovexConfigInstallerGUI& gui =
        *(static_cast<TamrovexConfigInstallerGUI *>(userData));
    gui.okPressed = false;
    gui.cancelPressed = true;
  }

  void presetsCallback(Fl_Widget *w, void *)
  {
    guiOf(w)->installPresets =
        (static_cast<Fl_Check_Button *>(w)->value() != 0);
  }

  void userConfigCallback(Fl_Widget *w, void *)
  {
    guiOf(w)->installUserConfig =
        (static_cast<Fl_Check_Button *>(w)->value() != 0);
  }

  void romDownloadCallback(Fl_Widget *w, void *)
  {
    guiOf(w)->downloadROMs = (static_cast<Fl_Check_Button *>(w)->value() != 0);
  }

  void keyboardCallback(Fl_Widget *w, void *)
  {
    guiOf(w)->hungarianKeyboard =
        (static_cast<Fl_Check_Button *>(w)->value() != 0);
  }

  // The window is not hidden here: waitForChoice notices the flag after its next Fl::wait, and the
  // main window stays up to show progress in its title.
  void okCallback(Fl_Widget *w, void *)
  {
    guiOf(w)->okPressed = true;
  }

  void cancelCallback(Fl_Widget *w, void *)
  {
    guiOf(w)->cancelPressed = true;
  }

  // Hiding the window is what ends the loop in errorMessage.
  void errorOKCallback(Fl_Widget *w, void *)
  {
    guiOf(w)->errorWindow->hide();
  }

  // The button joins the window under construction, which then owns it. Setting the value does not
  // run the callback, so it must agree with the flag's initial value in the constructor.
  Fl_Check_Button *makeCheckButton(int y, int value, Fl_Callback *cb)
  {
    Fl_Check_Button *b = new Fl_Check_Button(10, y, 25, 25);
    b->down_box(FL_DOWN_BOX);
    b->value(value);
    b->callback(cb);
    return b;
  }

  // Fl_Box keeps the text pointer without copying it, so callers pass string literals. The label
  // starts at x = 35, where the check button ends (10 + 25).
  Fl_Box *makeLabel(int y, int w, const char *text)
  {
    Fl_Box *b = new Fl_Box(35, y, w, 25, text);
    b->color(Fl_Color(48));
    b->align(Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE));
    return b;
  }

}  // namespace

TamrovexConfigInstallerGUI::TamrovexConfigInstallerGUI()
  : installPresets(true),
    installUserConfig(false),
    downloadROMs(false),
    hungarianKeyboard(false),
    okPressed(false),
    cancelPressed(false),
    mainWindow(nullptr),
    cfgInstallValuator(nullptr),
    romDownloadValuator(nullptr),
    romDownloadLabel(nullptr),
    okButton(nullptr),
    cancelButton(nullptr),
    errorWindow(nullptr),
    errorMessageText(nullptr),
    displayState_(-1),
    errorFrame_(nullptr),
    errorOKButton_(nullptr)
{
  createMainWindow_();
  try {
    createErrorWindow_();
  }
  catch (...) {
    // The destructor does not run when the constructor throws, so the finished main window is
    // released here.
    delete mainWindow;
    throw;
  }
}

TamrovexConfigInstallerGUI::~TamrovexConfigInstallerGUI()
{
  if (mainWindow->shown())
    mainWindow->hide();
  if (errorWindow->shown())
    errorWindow->hide();
  // Lets FLTK process the hiding before the windows are deleted; deleting each one also deletes
  // its child widgets.
  Fl::wait(0.0);
  delete mainWindow;
  delete errorWindow;
}

void TamrovexConfigInstallerGUI::createMainWindow_()
{
  mainWindow = new Fl_Double_Window(370, 170, mainWindowTitle);
  mainWindow->color(Fl_Color(48));
  mainWindow->user_data(this);
  mainWindow->callback(&mainWindowCallback, this);
  makeCheckButton(15, 1, &presetsCallback);
  makeLabel(15, 250, "Install preset configuration files");
  cfgInstallValuator = makeCheckButton(40, 0, &userConfigCallback);
  makeLabel(40, 320, "Install user configuration files (resets settings)");
  romDownloadValuator = makeCheckButton(65, 0, &romDownloadCallback);
  // The download choice stays inactive until waitForChoice activates it, so a "-f" run, which
  // skips that step, leaves downloadROMs false.
  romDownloadValuator->deactivate();
  romDownloadLabel = makeLabel(65, 250, "Download ROM images");
  romDownloadLabel->deactivate();
  makeCheckButton(90, 0, &keyboardCallback);
  makeLabel(90, 250, "Use Hungarian keyboard map");
  okButton = new Fl_Button(210, 130, 70, 25, "OK");
  okButton->selection_color(Fl_Color(50));
  okButton->callback(&okCallback);
  cancelButton = new Fl_Button(290, 130, 70, 25, "Cancel");
  cancelButton->selection_color(Fl_Color(50));
  cancelButton->callback(&cancelCallback);
  mainWindow->end();
}

void TamrovexConfigInstallerGUI::createErrorWindow_()
{
  errorWindow =
      new Fl_Double_Window(errorWindowWidth, errorWindowHeight, "Error");
  errorWindow->color(Fl_Color(48));
  errorWindow->user_data(this);
  errorWindow->set_modal();
  errorFrame_ = new Fl_Box(10, 10, 310, 95);
  errorFrame_->box(FL_THIN_UP_BOX);
  errorMessageText = new Fl_Box(15, 15, errorTextWidth, errorTextHeight);
  errorMessageText->box(FL_FLAT_BOX);
  errorMessageText->align(Fl_Align(FL_ALIGN_INSIDE | FL_ALIGN_WRAP));
  errorOKButton_ = new Fl_Button(130, 115, 70, 25, "OK");
  errorOKButton_->selection_color(Fl_Color(50));
  errorOKButton_->callback(&errorOKCallback);
  errorWindow->end();
}

void TamrovexConfigInstallerGUI::layoutErrorWindow_()
{
  // Measuring text needs an open display, and no window may have been shown yet. FLTK exits if
  // this fails, hence the displayAvailable_ check before the layout.
  fl_open_display();
  Fl_Font font = errorMessageText->labelfont();
  Fl_Fontsize size = errorMessageText->labelsize();
  errorMessageCopy_ =
      Tamrovex::breakLongWords(errorMessageCopy_, int(font), int(size),
                               errorTextWidth - 2 * errorTextMargin);
  // the height of the text as the box will wrap it
  int textW = errorTextWidth;
  int textH = 0;
  // Measured before literalLabelText alters the string: with symbols switched off in fl_measure,
  // '@' counts as an ordinary character.
  fl_font(font, size);
  fl_measure(errorMessageCopy_.c_str(), textW, textH, 0);
  // the label shows the message as it is, '@' included
  errorMessageCopy_ = Tamrovex::literalLabelText(errorMessageCopy_);
  // a message taller than the box makes the window grow downwards
  int extra = textH + 2 * errorTextMargin - errorTextHeight;
  // A text 150 pixels high gives 150 + 8 - 85 = 73, so the window becomes 223 high; one of 60
  // gives -17 and keeps the basic layout.
  if (extra < 0)
    extra = 0;
  // sizing the window moves its children in proportion; they are placed
  // again afterwards
  errorWindow->size(errorWindowWidth, errorWindowHeight + extra);
  errorFrame_->resize(10, 10, 310, 95 + extra);
  errorMessageText->resize(15, 15, errorTextWidth, errorTextHeight + extra);
  errorOKButton_->resize(130, 115 + extra, 70, 25);
}

// The result of the first attempt is kept in displayState_ (-1 untried, 0 none, 1 available), so
// later calls do not open another connection. A window already on screen is proof enough.
bool TamrovexConfigInstallerGUI::displayAvailable_()
{
  if (mainWindow->shown() || errorWindow->shown())
    return true;
  if (displayState_ < 0) {
#if !defined(_WIN32) && !defined(__APPLE__)
    // FLTK ends the process when it cannot open the display, so try first.
    Display *d = XOpenDisplay(nullptr);
    displayState_ = (d ? 1 : 0);
    if (d)
      XCloseDisplay(d);
#else
    displayState_ = 1;
#endif
  }
  return (displayState_ == 1);
}

void TamrovexConfigInstallerGUI::errorMessage(const char *msg)
{
  try {
    if (!displayAvailable_()) {
      if (msg && msg[0] != '\0') {
        std::fprintf(stderr, "%s\n", msg);
        std::fflush(stderr);
      }
      return;
    }
    // The label points into this member, so it must outlive the display of the message. A null
    // message becomes an empty text.
    errorMessageCopy_ = (msg ? msg : "");
    layoutErrorWindow_();
    errorMessageText->label(errorMessageCopy_.c_str());
    errorWindow->set_modal();
    errorWindow->show();
    do {
      Fl::wait(0.05);
    } while (errorWindow->shown());
    // The label is detached first, so that it does not refer to the cleared string.
    errorMessageText->label("");
    errorMessageCopy_.clear();
  }
  catch (std::exception&) {
    // an allocation failure here must not end the installation
  }
}

// copy_label takes a copy, so the text may be temporary; downloadEnded can use label because its
// title is a constant.
void TamrovexConfigInstallerGUI::downloadProgress(const char *text)
{
  mainWindow->copy_label(text);
}

void TamrovexConfigInstallerGUI::downloadEnded()
{
  mainWindow->label(mainWindowTitle);
}

// Handles pending events without waiting. Cancel clicks reach cancelPressed only while events are
// processed, so a long task has to call this for isCancelRequested to notice them.
void TamrovexConfigInstallerGUI::keepAlive()
{
  Fl::wait(0.0);
}

bool TamrovexConfigInstallerGUI::isCancelRequested()
{
  return cancelPressed;
}

bool TamrovexConfigInstallerGUI::unpackROMFiles(const std::string& romDirectory,
                                                double& decompressTime)
{
  return Tamrovex::unpackROMFiles(romDirectory, downloadROMs, *this,
                                  decompressTime);
}

// The result goes back unchanged because libcurl aborts a transfer when its write callback reports
// fewer bytes than it was given.
size_t TamrovexConfigInstallerGUI::curlRecvCallback(void *data, size_t size,
                                                    size_t nmemb, void *context)
{
  return Tamrovex::curlRecvCallback(data, size, nmemb, context);
}

// A nonzero result passed back from here likewise makes libcurl stop the transfer.
int TamrovexConfigInstallerGUI::curlProgressCallback(void *context,
                                                     long long dlTotal,
                                                     long long dlNow,
                                                     long long ulTotal,
                                                     long long ulNow)
{
  return Tamrovex::curlProgressCallback(context, dlTotal, dlNow, ulTotal,
                                        ulNow);
}
