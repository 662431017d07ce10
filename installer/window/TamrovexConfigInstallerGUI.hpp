#ifndef TAMROVEX_INSTALLER_WINDOW_TAMROVEXCONFIGINSTALLERGUI_HPP
#define TAMROVEX_INSTALLER_WINDOW_TAMROVEXCONFIGINSTALLERGUI_HPP

#include "installer/InstallerFeedback.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Fl_Double_Window;
class Fl_Check_Button;
class Fl_Box;
class Fl_Button;

// The dialog of config-installer: four choices, OK and Cancel, and a modal
// error window that shows one message at a time. The driver reads and sets
// the bool members directly; widget callbacks only write into them.
// The ROM package operations live here too, because the download shows its
// progress in the main window title and watches cancelPressed.
class TamrovexConfigInstallerGUI : public Tamrovex::InstallerFeedback {
 public:
  bool installPresets;
  bool installUserConfig;
  bool downloadROMs;
  bool hungarianKeyboard;
  bool okPressed;
  bool cancelPressed;
  Fl_Double_Window *mainWindow;
  Fl_Check_Button *cfgInstallValuator;
  Fl_Check_Button *romDownloadValuator;
  Fl_Box *romDownloadLabel;
  Fl_Button *okButton;
  Fl_Button *cancelButton;
  Fl_Double_Window *errorWindow;
  Fl_Box *errorMessageText;

  // Builds both windows; neither is shown, and no display is opened.
  TamrovexConfigInstallerGUI();
  TamrovexConfigInstallerGUI(const TamrovexConfigInstallerGUI&) = delete;
  TamrovexConfigInstallerGUI&
  operator=(const TamrovexConfigInstallerGUI&) = delete;
  ~TamrovexConfigInstallerGUI() override;

  // Shows msg (null: an empty message) in the error window and returns once
  // the user has closed it. The message wraps at spaces, and a word too
  // long for a line (a path, an address) is broken too (breakLongWords); a
  // message taller than the box makes the window taller by what it needs,
  // with the OK button moved down. Where no display can be opened (a "-f" run
  // from a script), the message goes to the standard error stream instead and
  // the call returns at once. Never throws.
  void errorMessage(const char *msg) override;

  // Unpacks the ROM package found in romDirectory (which ends in "/"), or
  // downloads it when there is none and downloadROMs is set. Returns true
  // when the package came from the file, false when it was downloaded or
  // when there was none to take. decompressTime is lowered to the shortest
  // measured decompression time (seconds). Throws on failure: a fault of
  // the package as "'<package file or address>': <message>", a ROM image
  // that cannot be written as "'<ROM file>': error writing ROM file" (no
  // image of the package is then left, see writeROMImages), and the
  // download's own messages.
  bool unpackROMFiles(const std::string& romDirectory, double& decompressTime);

  // libcurl write function; context points to a DownloadContext.
  static size_t curlRecvCallback(void *data, size_t size, size_t nmemb,
                                 void *context);

  struct DownloadContext {
    TamrovexConfigInstallerGUI *gui;
    std::vector<uint8_t> *buffer;
    bool abortDownload;
    char progressText[64];
    // Real time (seconds) at which the last data arrived; the progress
    // callback aborts a transfer that stays silent for too long.
    double lastDataTime;
    double stallTimeoutSeconds;
  };

  // libcurl progress function (context: a DownloadContext): keeps the window
  // responsive while no data arrives, and ends the transfer on Cancel or
  // after stallTimeoutSeconds without data. Returns non-zero to abort.
  static int curlProgressCallback(void *context, long long dlTotal,
                                  long long dlNow, long long ulTotal,
                                  long long ulNow);

 private:
  void createMainWindow_();
  void createErrorWindow_();
  // Downloads into package and returns the address it came from; throws
  // "Download cancelled" or the failure of the last attempt.
  std::string downloadROMPackage_(std::vector<uint8_t>& package);
  // One transfer from url; returns false (with errorText set) on failure.
  // One transfer from url into package: 0 on success, 1 after Cancel,
  // 2 when no handle could be made, 3 for a failure of the option set-up,
  // 4 for a failed transfer.
  int downloadAttempt_(std::vector<uint8_t>& package, const std::string& url);
  // True when an X display can be opened (probed once, on the first
  // message that has to be shown).
  bool displayAvailable_();
  int displayState_;  // -1: not probed yet, 0: none, 1: available
  // Wraps errorMessageCopy_ for the message box and sizes the error window
  // for it (the display must be available).
  void layoutErrorWindow_();
  Fl_Box *errorFrame_;
  Fl_Button *errorOKButton_;
  std::string errorMessageCopy_;
  // Text of the last "Error downloading <URL>" failure; it must outlive the
  // Exception that points to it, which the driver shows after the throw.
  std::string downloadErrorText_;
};

#endif  // TAMROVEX_INSTALLER_WINDOW_TAMROVEXCONFIGINSTALLERGUI_HPP
