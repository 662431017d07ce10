/*
 * Builds the installer's two FLTK windows by hand, shows error messages and obtains the ROM
 * package, from a local file or by download. Widget callbacks only set public flags or hide the
 * error window; whoever runs the event loop acts on the result. unpackROMFiles drives the package
 * work: downloadROMPackage_ tries up to two addresses through downloadAttempt_, whose libcurl
 * callbacks fill the buffer and keep FLTK events running. cancelPressed links the two halves,
 * since a click on Cancel handled during a transfer aborts it. Everything runs in nested event
 * loops on the calling thread.
 */
#include "installer/window/TamrovexConfigInstallerGUI.hpp"

#include "common/Exception.hpp"
#include "gui/WindowLook.hpp"
#include "installer/ROMPackage.hpp"
#include "installer/ROMPackageAddress.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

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
  // The fixed heights depend on each other: the frame ends at 10 + 95 = 105, the OK button spans
  // 115 to 140, and 10 pixels remain below it. layoutErrorWindow_ repeats these positions, so
  // change both places together.
  const int errorWindowHeight = 150;
  const int errorTextWidth = 300;
  const int errorTextHeight = 85;
  // room kept free around the text inside its box
  const int errorTextMargin = 4;

  // Without data for this long a transfer is given up (it then fails like
  // any other attempt). TAMROVEX_DOWNLOAD_STALL_SECONDS shortens it for tests.
  const double defaultStallTimeoutSeconds = 30.0;
  // Time allowed for connecting to a server.
  const long connectTimeoutSeconds = 30L;

  // A steady clock only moves forward, so setting the system time during a download cannot fake or
  // hide a stall.
  double steadySeconds()
  {
    return std::chrono::duration<double>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // The variable counts only if the whole string is a number above 0 and at most 3600. "5" gives 5
  // seconds, while "5s", "0", "nan" and "7200" fall back to 30.
  double getStallTimeoutSeconds()
  {
    const char *s = std::getenv("TAMROVEX_DOWNLOAD_STALL_SECONDS");
    if (s && s[0] != '\0') {
      char *endp = nullptr;
      double t = std::strtod(s, &endp);
      if (endp && *endp == '\0' && t > 0.0 && t <= 3600.0)
        return t;
    }
    return defaultStallTimeoutSeconds;
  }

  // Works for widgets placed directly in one of the two windows, because both creation methods
  // store the object as the window's user_data. It cannot serve a window's own callback, as a
  // top-level window has no enclosing window() to ask.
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
    // An OK click handled in the same round of events is withdrawn, so closing the window cannot
    // start an installation.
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

  void okCallback(Fl_Widget *w, void *)
  {
    guiOf(w)->okPressed = true;
  }

  // The flag is also read by both libcurl callbacks and is not reset in this class, so one click
  // stops a running download and rules out the fallback address.
  void cancelCallback(Fl_Widget *w, void *)
  {
    guiOf(w)->cancelPressed = true;
  }

  // Hiding the window is what ends the loop in errorMessage.
  void errorOKCallback(Fl_Widget *w, void *)
  {
    guiOf(w)->errorWindow->hide();
  }

  // The new widget joins the window under construction, since FLTK adds widgets to the current
  // group. Call this only between the creation of a window and its end().
  Fl_Check_Button *makeCheckButton(int y, int value, Fl_Callback *cb)
  {
    Fl_Check_Button *b = new Fl_Check_Button(10, y, 25, 25);
    b->down_box(FL_DOWN_BOX);
    b->value(value);
    b->callback(cb);
    return b;
  }

  // FLTK keeps the label pointer without copying the text, so text must outlive the box; the
  // callers pass string literals.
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
  // The destructor does not run for an object whose constructor throws, so the main window is
  // deleted here before the exception goes on.
  try {
    createErrorWindow_();
  }
  catch (...) {
    delete mainWindow;
    throw;
  }
}

// Both windows are hidden first and pending events are handled once, while the widgets still
// exist. Deleting a window also deletes the widgets inside it.
TamrovexConfigInstallerGUI::~TamrovexConfigInstallerGUI()
{
  if (mainWindow->shown())
    mainWindow->hide();
  if (errorWindow->shown())
    errorWindow->hide();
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
  // The initial check marks must match the flags set in the constructor, here 1 and installPresets
  // true. A callback runs only when the user clicks, so a mismatch would go unnoticed.
  makeCheckButton(15, 1, &presetsCallback);
  makeLabel(15, 250, "Install preset configuration files");
  cfgInstallValuator = makeCheckButton(40, 0, &userConfigCallback);
  makeLabel(40, 320, "Install user configuration files (resets settings)");
  romDownloadValuator = makeCheckButton(65, 0, &romDownloadCallback);
  // The download choice starts greyed out; waitForChoice in the driver activates the button and
  // its label just before showing the window.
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

// Fits the error window to errorMessageCopy_, which must already hold the message. The copy itself
// may be rewritten here, so the caller sets the label only afterwards.
void TamrovexConfigInstallerGUI::layoutErrorWindow_()
{
  // Measuring text needs an open display, and an error can be reported before any window has been
  // shown.
  fl_open_display();
  Fl_Font font = errorMessageText->labelfont();
  Fl_Fontsize size = errorMessageText->labelsize();
  errorMessageCopy_ =
      Tamrovex::breakLongWords(errorMessageCopy_, int(font), int(size),
                               errorTextWidth - 2 * errorTextMargin);
  // the height of the text as the box will wrap it
  int textW = errorTextWidth;
  // fl_measure takes textW as the wrapping width and overwrites it with the measured width; only
  // the height is used below.
  int textH = 0;
  fl_font(font, size);
  fl_measure(errorMessageCopy_.c_str(), textW, textH, 0);
  // a message taller than the box makes the window grow downwards
  int extra = textH + 2 * errorTextMargin - errorTextHeight;
  // Text up to 77 pixels high keeps the basic size. With a height of 120, extra is 120 + 8 - 85 =
  // 43, so the window becomes 193 high and the OK button moves to y = 158.
  if (extra < 0)
    extra = 0;
  // sizing the window moves its children in proportion; they are placed
  // again afterwards
  errorWindow->size(errorWindowWidth, errorWindowHeight + extra);
  errorFrame_->resize(10, 10, 310, 95 + extra);
  errorMessageText->resize(15, 15, errorTextWidth, errorTextHeight + extra);
  errorOKButton_->resize(130, 115 + extra, 70, 25);
}

// A window already on screen proves that a display exists. Otherwise the answer is found once and
// kept in displayState_: -1 not yet known, 0 no display, 1 display present.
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

// Blocks until the user dismisses the window, running FLTK events meanwhile. Without a display the
// message goes to stderr instead and the call returns at once; a null or empty message then prints
// nothing.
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
    // The label refers to this member's text rather than to a copy, so the string must stay
    // unchanged while the window is open.
    errorMessageCopy_ = (msg ? msg : "");
    layoutErrorWindow_();
    errorMessageText->label(errorMessageCopy_.c_str());
    errorWindow->set_modal();
    errorWindow->show();
    do {
      Fl::wait(0.05);
    } while (errorWindow->shown());
    // The label is detached before the string is cleared, so the box is not left pointing at text
    // that is gone.
    errorMessageText->label("");
    errorMessageCopy_.clear();
  }
  catch (std::exception&) {
    // an allocation failure here must not end the installation
  }
}

// Receives each block of data from libcurl. Returning n accepts the block; returning less makes
// curl_easy_perform fail with a write error, which is how the size limit, Cancel and a failed
// allocation stop the transfer.
size_t TamrovexConfigInstallerGUI::curlRecvCallback(void *data, size_t size,
                                                    size_t nmemb, void *context)
{
  DownloadContext& ctx = *(static_cast<DownloadContext *>(context));
  size_t n = size * nmemb;
  // Checked before the block is stored, so the buffer does not grow past romPackageMaxSize.
  if (ctx.buffer->size() + n > Tamrovex::romPackageMaxSize)
    ctx.abortDownload = true;
  if (n == 0 || ctx.abortDownload)
    return 0;
  try {
    // The title counts the arriving block as well: with 30000 bytes stored and 16000 arriving it
    // reads 46000.
    std::snprintf(ctx.progressText, sizeof(ctx.progressText),
                  "Downloaded %lu bytes\n",
                  (unsigned long) (ctx.buffer->size() + n));
    ctx.gui->mainWindow->copy_label(ctx.progressText);
    // Lets FLTK handle waiting clicks without blocking, so that the test of cancelPressed sees a
    // fresh Cancel.
    Fl::wait(0.0);
    if (ctx.gui->cancelPressed) {
      ctx.abortDownload = true;
      ctx.buffer->clear();
      return 0;
    }
    const uint8_t *p = static_cast<const uint8_t *>(data);
    ctx.buffer->insert(ctx.buffer->end(), p, p + n);
    // Each stored block restarts the stall limit, so a slow but steady download may take longer
    // than the limit in total.
    ctx.lastDataTime = steadySeconds();
    return n;
  }
  catch (std::exception&) {
    // Exceptions end here because they must not pass through libcurl, which is C code; the flag
    // carries the failure to downloadAttempt_.
    ctx.abortDownload = true;
    ctx.buffer->clear();
  }
  return 0;
}

// Watches a transfer independently of arriving data; a nonzero return makes libcurl abort it. The
// byte counts are ignored, since the stall test relies on the time that curlRecvCallback stores.
int TamrovexConfigInstallerGUI::curlProgressCallback(void *context,
                                                     long long dlTotal,
                                                     long long dlNow,
                                                     long long ulTotal,
                                                     long long ulNow)
{
  (void) dlTotal;
  (void) dlNow;
  (void) ulTotal;
  (void) ulNow;
  DownloadContext& ctx = *(static_cast<DownloadContext *>(context));
  if (ctx.abortDownload)
    return 1;
  try {
    // libcurl calls this about once a second even while nothing arrives,
    // so the window and its Cancel button stay alive during a stall.
    Fl::wait(0.0);
  }
  catch (std::exception&) {
    ctx.abortDownload = true;
  }
  if (ctx.gui->cancelPressed) {
    ctx.abortDownload = true;
    ctx.buffer->clear();
  }
  else if ((steadySeconds() - ctx.lastDataTime) >= ctx.stallTimeoutSeconds) {
    // With the default limit and the last data at 100.0 seconds, a call at 130.2 ends the
    // transfer. The buffer may keep a partial package, but the flag makes downloadAttempt_ reject
    // it.
    ctx.abortDownload = true;
  }
  return (ctx.abortDownload ? 1 : 0);
}

// Makes one transfer into package and returns 0 for a complete one, 1 after Cancel, 2 when libcurl
// gave no handle, 3 when an option was refused and 4 for other failures. After a failure package
// may hold partial data, which the next attempt clears before its transfer.
int TamrovexConfigInstallerGUI::downloadAttempt_(std::vector<uint8_t>& package,
                                                 const std::string& url)
{
  DownloadContext ctx;
  ctx.gui = this;
  ctx.buffer = &package;
  ctx.abortDownload = false;
  ctx.progressText[0] = '\0';
  ctx.stallTimeoutSeconds = getStallTimeoutSeconds();
  // The stall clock starts before the connection is made, so waiting for the server counts against
  // the limit too.
  ctx.lastDataTime = steadySeconds();
  CURL *h = curl_easy_init();
  if (!h)
    return 2;
  bool configured =
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &curlRecvCallback) == CURLE_OK
      && curl_easy_setopt(h, CURLOPT_WRITEDATA, (void *) &ctx) == CURLE_OK
      && curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK
      // an HTTP error status is a failed attempt, not a package
      && curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L) == CURLE_OK
      && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds)
             == CURLE_OK
      && curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &curlProgressCallback)
             == CURLE_OK
      && curl_easy_setopt(h, CURLOPT_XFERINFODATA, (void *) &ctx) == CURLE_OK
      && curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  // The chain above stops at the first refused option, and the handle has to be released on this
  // path as well.
  if (!configured) {
    curl_easy_cleanup(h);
    return 3;
  }
  package.clear();
  CURLcode res = curl_easy_perform(h);
  // Puts back the title that curlRecvCallback replaced with its byte count, whatever the outcome.
  mainWindow->label(mainWindowTitle);
  curl_easy_cleanup(h);
  // A reply below the minimum size is a failed attempt even though libcurl reports success, so the
  // fallback address still gets its turn.
  if (res == CURLE_OK && !ctx.abortDownload
      && package.size() >= Tamrovex::romPackageMinDownloadSize) {
    return 0;
  }
  if (cancelPressed)
    return 1;
  return 4;
}

// Fills package and returns the address that delivered it, which unpackROMFiles uses to name the
// source in later errors. All failures leave as exceptions.
std::string
TamrovexConfigInstallerGUI::downloadROMPackage_(std::vector<uint8_t>& package)
{
  // placeholder addresses (the build's defaults) are not tried
  std::string primaryURL = Tamrovex::romPackageDownloadURL(false);
  std::string fallbackURL = Tamrovex::romPackageDownloadURL(true);
  if (primaryURL.empty())
    throw Tamrovex::Exception(Tamrovex::noROMPackageAddressMessage());
  if (curl_global_init(CURL_GLOBAL_ALL) != 0)
    throw Tamrovex::Exception("Error initializing libcurl");
  int result = 2;
  // From here on each way out, by return or by exception, has to call curl_global_cleanup once to
  // balance the initialization above.
  try {
    result = downloadAttempt_(package, primaryURL);
  }
  catch (...) {
    curl_global_cleanup();
    throw;
  }
  if (result == 0) {
    curl_global_cleanup();
    return primaryURL;
  }
  // Cancel and a missing handle end the download at once. Results 3 and 4 go on to the fallback
  // address.
  if (result == 1 || result == 2) {
    curl_global_cleanup();
    throw Tamrovex::Exception(result == 1 ? "Download cancelled"
                                          : "Error initializing cURL download");
  }
  if (fallbackURL.empty()) {
    curl_global_cleanup();
    downloadErrorText_ = "Error downloading " + primaryURL;
    throw Tamrovex::Exception(downloadErrorText_.c_str());
  }
  try {
    std::string notice =
        "Error downloading from " + Tamrovex::getURLSchemeAndHost(primaryURL)
        + ", trying " + Tamrovex::getURLSchemeAndHost(fallbackURL) + " instead";
    // The second attempt waits until the user has closed this notice. That time does not count as
    // a stall, because downloadAttempt_ starts its own clock.
    errorMessage(notice.c_str());
    result = downloadAttempt_(package, fallbackURL);
  }
  catch (...) {
    curl_global_cleanup();
    throw;
  }
  curl_global_cleanup();
  switch (result) {
  case 0:
    return fallbackURL;
  case 1:
    throw Tamrovex::Exception("Download cancelled");
  case 2:
    throw Tamrovex::Exception("Error initializing cURL download");
  case 3:
    throw Tamrovex::Exception("Error configuring cURL download");
  default:
    downloadErrorText_ = "Error downloading " + fallbackURL;
    throw Tamrovex::Exception(downloadErrorText_.c_str());
  }
}

// Prefers a package file already in romDirectory and downloads only when there is none and
// downloadROMs is set. The data then passes through three stages: package, decompressed archive,
// and the entries read from it.
bool TamrovexConfigInstallerGUI::unpackROMFiles(const std::string& romDirectory,
                                                double& decompressTime)
{
  std::string packagePath = romDirectory + Tamrovex::romPackageFileName;
  std::vector<uint8_t> package;
  std::vector<uint8_t> archive;
  std::vector<Tamrovex::ROMArchiveEntry> entries;
  bool fromFile = false;
  // A fault of the package itself names where the package came from; the
  // write failures of writeROMImages name the ROM file.
  std::string source = packagePath;
  try {
    fromFile = Tamrovex::readROMPackageFile(packagePath, package);
    if (!fromFile) {
      // Having neither a file nor permission to download is not an error: nothing is written and
      // decompressTime keeps the caller's value.
      if (!downloadROMs)
        return false;
      source.clear();  // a failed download names its address itself
      source = downloadROMPackage_(package);
    }
    Tamrovex::decompressROMPackage(package, archive, decompressTime);
    package.clear();
    package.shrink_to_fit();
    entries = Tamrovex::readROMArchive(archive);
  }
  catch (std::exception& e) {
    // An empty source means that the download itself failed, so its message passes through without
    // a prefix.
    if (source.empty())
      throw;
    throw std::runtime_error("'" + source + "': " + e.what());
  }
  // Runs outside the try block, so its errors do not get the package's name in front. No ROM image
  // is written until the whole archive has been read.
  Tamrovex::writeROMImages(archive, entries, romDirectory);
  // True only when the package came from the local file; a successful download returns false, just
  // as a skipped one does.
  return fromFile;
}
