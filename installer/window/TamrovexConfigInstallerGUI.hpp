#ifndef TAMROVEX_INSTALLER_WINDOW_TAMROVEXCONFIGINSTALLERGUI_HPP
#define TAMROVEX_INSTALLER_WINDOW_TAMROVEXCONFIGINSTALLERGUI_HPP

#include "installer/InstallerFeedback.hpp"
#include "installer/ROMDownload.hpp"

#include <cstddef>
#include <string>

class Fl_Double_Window;
class Fl_Check_Button;
class Fl_Box;
class Fl_Button;

// The dialog of config-installer: four choices, OK and Cancel, and a modal
// error window that shows one message at a time. The driver reads and sets
// the bool members directly; widget callbacks only write into them.
// The window is the installer's feedback: failures in the error window, the
// download's progress in the main window title, Cancel through
// cancelPressed. The ROM package operations themselves are in ROMPackage.hpp
// and ROMDownload.hpp; the members of their names here forward to them.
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

  // The download's progress text becomes the main window title.
  void downloadProgress(const char *text) override;
  // The main window gets its title "Install tamrovex configuration files"
  // back.
  void downloadEnded() override;
  // Lets the toolkit handle pending events once, without waiting, so that
  // Cancel and the close box work during a download.
  void keepAlive() override;
  // cancelPressed.
  bool isCancelRequested() override;

  // Tamrovex::unpackROMFiles with downloadROMs and this window as the
  // feedback: unpacks the ROM package found in romDirectory (which ends in
  // "/"), or downloads it when there is none and downloadROMs is set.
  // Returns true when the package came from the file; decompressTime is
  // lowered to the shortest measured decompression time (seconds). Throws
  // what Tamrovex::unpackROMFiles throws.
  bool unpackROMFiles(const std::string& romDirectory, double& decompressTime);

  // What the download callbacks of one transfer share; its feedback is the
  // window whose title shows the progress and whose cancelPressed is
  // watched.
  using DownloadContext = Tamrovex::DownloadContext;

  // libcurl write function (context: a DownloadContext), as
  // Tamrovex::curlRecvCallback.
  static size_t curlRecvCallback(void *data, size_t size, size_t nmemb,
                                 void *context);

  // libcurl progress function (context: a DownloadContext), as
  // Tamrovex::curlProgressCallback: keeps the window responsive while no
  // data arrives, and ends the transfer on Cancel or after the stall
  // time-out. Returns non-zero to abort.
  static int curlProgressCallback(void *context, long long dlTotal,
                                  long long dlNow, long long ulTotal,
                                  long long ulNow);

 private:
  void createMainWindow_();
  void createErrorWindow_();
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
};

#endif  // TAMROVEX_INSTALLER_WINDOW_TAMROVEXCONFIGINSTALLERGUI_HPP
