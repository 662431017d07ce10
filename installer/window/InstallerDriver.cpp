#include "installer/window/InstallerDriver.hpp"

#include "common/Helpers.hpp"
#include "gui/DisplayConnection.hpp"
#include "gui/WindowLook.hpp"
#include "installer/InstallDirectory.hpp"
#include "installer/InstallerCommandLine.hpp"
#include "installer/InstallerTasks.hpp"
#include "installer/window/TamrovexConfigInstallerGUI.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Native_File_Chooser.H>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace Tamrovex {

  namespace {

    const char *const programName = "config-installer";
    // The windows' class: the desktop ID of the program's desktop entry.
    const char *const desktopId = "org.tamrovex.ConfigInstaller";

    // Exit status of a "-f" run in which a file or directory failed, and of
    // a refused command line.
    const int statusSomeFilesFailed = 1;
    const int statusUsage = 2;

    std::string chooseInstallDirectory()
    {
      Fl_Native_File_Chooser chooser;
      chooser.type(Fl_Native_File_Chooser::BROWSE_SAVE_DIRECTORY);
      chooser.title("Select installation directory for tamrovex data files");
      chooser.filter("*");
      std::string startDir = getTamrovexHomeDirectory();
      chooser.directory(startDir.c_str());
      // show() returns 0 only when a directory was picked; a cancelled or failed chooser gives the
      // empty string, which ends the run with -1.
      if (chooser.show() == 0 && chooser.filename() != nullptr)
        return std::string(chooser.filename());
      return std::string();
    }

    // Shows the window and waits for OK or Cancel; false after Cancel.
    bool waitForChoice(TamrovexConfigInstallerGUI& gui, bool resetUserConfig)
    {
      resetUserConfig = userConfigurationNeedsReset(resetUserConfig);
      gui.installUserConfig = resetUserConfig;
      // Setting value() from code does not run the button's callback, so the flag and the check
      // mark have to be set together.
      gui.cfgInstallValuator->value(resetUserConfig ? 1 : 0);
      gui.romDownloadValuator->activate();
      gui.romDownloadLabel->activate();
      gui.mainWindow->show();
      while (true) {
        // The button callbacks run inside this call and only set flags, which are polled after
        // each wait of at most 0.05 seconds.
        Fl::wait(0.05);
        // Tested before okPressed, so if both flags were set during one wait the run is cancelled.
        if (gui.cancelPressed)
          return false;
        if (gui.okPressed || !gui.mainWindow->shown())
          return true;
      }
    }

    InstallerChoices choicesOf(const TamrovexConfigInstallerGUI& gui)
    {
      InstallerChoices choices;
      choices.installPresets = gui.installPresets;
      choices.installUserConfig = gui.installUserConfig;
      choices.downloadROMs = gui.downloadROMs;
      choices.hungarianKeyboard = gui.hungarianKeyboard;
      return choices;
    }

  }  // namespace

  int runConfigInstaller(int argc, char **argv)
  {
    InstallerCommandLine cmdLine = parseInstallerCommandLine(argc, argv);
    if (cmdLine.showHelp || cmdLine.showVersion) {
      if (cmdLine.showHelp)
        std::fputs(installerHelpText(), stdout);
      else
        std::printf("%s %s\n", programName, TAMROVEX_INSTALLER_VERSION);
      // a text that could not be printed (a full disk) is a failure
      return (std::fflush(stdout) == 0 ? 0 : 1);
    }
    if (!cmdLine.error.empty()) {
      std::fprintf(stderr, "%s: %s\n%s", programName, cmdLine.error.c_str(),
                   installerUsageText());
      return statusUsage;
    }
    setWindowClass(desktopId);
    // Only the window mode needs the display from the start; "-f" shows its
    // failures on the standard error stream when there is none.
    if (!cmdLine.forceInstall && !openDisplay(programName))
      return exitStatusNoDisplay;
    Fl::lock();
    setGUIColorScheme(0);
    std::string installDirectory = cmdLine.installDirectory;
    if (installDirectory.empty() && cmdLine.forceInstall)
      installDirectory = getTamrovexHomeDirectory();
    if (installDirectory.empty())
      installDirectory = chooseInstallDirectory();
    stripString(installDirectory);
    if (installDirectory.empty())
      return -1;
    // the emulator reads the stored paths from any working directory
    installDirectory = absoluteInstallDirectory(installDirectory);

    std::unique_ptr<TamrovexConfigInstallerGUI> gui(
        new TamrovexConfigInstallerGUI());
    setWindowIcon(gui->mainWindow, 11);
    setWindowIcon(gui->errorWindow, 12);
    bool anyFailure = false;
    try {
      if (cmdLine.forceInstall) {
        gui->installPresets = true;
        gui->installUserConfig = true;
      }
      else if (!waitForChoice(*gui, cmdLine.resetUserConfig)) {
        return 0;  // Cancel wins over OK
      }
      anyFailure = runInstallation(installDirectory, choicesOf(*gui),
                                   cmdLine.forceInstall, *gui);
    }
    catch (std::exception& e) {
      gui->errorMessage(e.what());
      return -1;
    }
    if (cmdLine.forceInstall && anyFailure)
      return statusSomeFilesFailed;
    return 0;
  }

}  // namespace Tamrovex
