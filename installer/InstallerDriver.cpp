/*
 * Runs the installation from the command line to the last written file. The directory comes from
 * the arguments, the home directory or a chooser; then either "-f" or the window decides which
 * tasks run, and their choices are kept as flags in the GUI object that the tasks share. The
 * directory tree has to exist before the tasks write into it. The ROM package goes first because
 * its unpacking time decides the settings stored in the user configuration files, and the presets
 * follow last.
 */
#include "installer/InstallerDriver.hpp"

#include "common/Exception.hpp"
#include "common/Helpers.hpp"
#include "common/WindowLook.hpp"
#include "config/ConfigurationDB.hpp"
#include "file/File.hpp"
#include "installer/PresetConfigurations.hpp"
#include "installer/ROMPackage.hpp"
#include "installer/TamrovexConfigInstallerGUI.hpp"
#include "installer/TamrovexMachineConfiguration.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Native_File_Chooser.H>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>

#include <sys/stat.h>
#include <sys/types.h>

namespace Tamrovex {

  namespace {

    // Pairs an output file with the machine preset that TamrovexMachineConfiguration builds for
    // it.
    struct UserConfigurationFile {
      const char  *fileName;
      uint64_t    presetCode;
    };

    const UserConfigurationFile userConfigurationFiles[4] = {
      { "ep128cfg.dat", 0x0000000000810011ULL },    // EP128, EXOS 2.1, EXDOS
      { "zx128cfg.dat", 0x0000000002080000ULL },    // ZX Spectrum 128
      { "cpc_cfg.dat",  0x0000000C00080000ULL },    // CPC 6128 with AMSDOS
      { "tvc_cfg.dat",  0x00002A0000080000ULL }     // TVC 64k+, 2.2, VT-DOS
    };

    // A decompression of the ROM package faster than this marks a machine
    // fast enough for compressed files and the best display quality.
    const double fastMachineDecompressTime = 0.027;

    const char *const installTreeDirectories[] = {
      "config", "config/cpc", "config/ep128brd", "config/ep128esp",
      "config/ep128hun", "config/ep128uk", "config/ep64", "config/tvc",
      "config/zx", "demo", "disk", "files", "roms", "snapshot", "tape"
    };

    // The result is dropped because an existing directory is the normal case when installing
    // again; a real failure is not reported here either. Missing parents are not created.
    void makeDirectory(const std::string& path)
    {
      (void) mkdir(path.c_str(), 0755);
    }

    // Returns an empty string when the user cancels or the chooser fails, which the caller takes
    // as the signal to stop.
    std::string chooseInstallDirectory()
    {
      Fl_Native_File_Chooser chooser;
      chooser.type(Fl_Native_File_Chooser::BROWSE_SAVE_DIRECTORY);
      chooser.title("Select installation directory for tamrovex data files");
      chooser.filter("*");
      std::string startDir = getTamrovexHomeDirectory();
      chooser.directory(startDir.c_str());
      if (chooser.show() == 0 && chooser.filename() != nullptr)
        return std::string(chooser.filename());
      return std::string();
    }

    // Task 1: the ROM package. Returns fastMachine.
    bool installROMPackage(TamrovexConfigInstallerGUI& gui,
                           const std::string& romDirectory)
    {
      try {
        // Starts well above the limit of 0.027, so a run that measures nothing counts as slow; a
        // measured 0.02 would count as fast.
        double decompressTime = 1.0;
        if (gui.unpackROMFiles(romDirectory, decompressTime)) {
          std::string packagePath = romDirectory + romPackageFileName;
          // a package that cannot be opened for update is left in place
          std::FILE *f = std::fopen(packagePath.c_str(), "r+b");
          // Mode "r+b" neither creates nor truncates the file, so this works as a pure test for
          // write access. The handle is closed before the file is removed.
          if (f) {
            std::fclose(f);
            std::remove(packagePath.c_str());
          }
        }
        return (decompressTime < fastMachineDecompressTime);
      }
      catch (std::exception& e) {
        // A failed package is shown to the user but does not stop the other tasks; the machine
        // then counts as slow, whatever time was measured.
        gui.errorMessage(e.what());
      }
      return false;
    }

    // Catches its own exceptions, so that one file that cannot be saved does not keep the
    // following ones from being written.
    void writeUserConfigFile(TamrovexConfigInstallerGUI& gui,
                             ConfigurationDB& db, const char *fileName)
    {
      try {
        File f;
        db.saveState(f);
        f.writeFile(fileName, true, false);
      }
      catch (std::exception& e) {
        gui.errorMessage(e.what());
      }
    }

    // Task 2: the five user configuration files in the data directory.
    void installUserConfiguration(TamrovexConfigInstallerGUI& gui,
                                  const std::string& installDirectory,
                                  const std::string& romDirectory,
                                  bool fastMachine)
    {
      {
        // The inner block gives gui_cfg.dat a database of its own, separate from those of the
        // machines below.
        ConfigurationDB db;
        GUIDirectories dirs(db, installDirectory);
        writeUserConfigFile(gui, db, "gui_cfg.dat");
      }
      for (const UserConfigurationFile& row : userConfigurationFiles) {
        // A fresh database for each row keeps the settings of one machine out of the next file.
        // The objects built on db are declared after it, so they still exist when it is saved and
        // are destroyed before it; keep this order.
        ConfigurationDB db;
        DisplaySoundSettings displaySound(db);
        TamrovexMachineConfiguration machine(db, row.presetCode, romDirectory);
        // The layout numbers are those used for the keyboard map files: 0 for US, 1 for HU.
        createKeyboardMapKeys(db, gui.hungarianKeyboard ? 1 : 0);
        // Relies on the trailing "/" added by runConfigInstaller(): "/data/" gives "/data/files",
        // whereas "/data" would give "/datafiles".
        std::string workingDirectory = installDirectory + "files";
        db.createKey("fileio.workingDirectory", workingDirectory);
        bool compressFiles = fastMachine;
        // On a slower machine neither value is touched here, so the display quality stays as the
        // objects above left it.
        if (fastMachine) {
          db.createKey("compressFiles", compressFiles);
          db["display.quality"] = 3;
        }
        writeUserConfigFile(gui, db, row.fileName);
      }
    }

    // Task 3: the preset catalogue and the two keyboard map files.
    void installPresetFiles(TamrovexConfigInstallerGUI& gui,
                            const std::string& configDirectory,
                            const std::string& romDirectory)
    {
      // Nothing is caught in this function: an exception thrown while a machine is being built
      // ends the whole run through the handler in runConfigInstaller().
      for (const PresetConfiguration& row : presetConfigurations) {
        ConfigurationDB db;
        TamrovexMachineConfiguration machine(db, row.presetCode, romDirectory);
        writePresetFile(db, configDirectory, row.fileName, gui);
      }
      {
        // No machine is built on this database, so the file holds keyboard keys without a machine
        // configuration.
        ConfigurationDB db;
        createKeyboardMapKeys(db, 0);
        writePresetFile(db, configDirectory, "EP_Keyboard_US.cfg", gui);
      }
      {
        ConfigurationDB db;
        createKeyboardMapKeys(db, 1);
        writePresetFile(db, configDirectory, "EP_Keyboard_HU.cfg", gui);
      }
    }

    // Shows the window and waits for OK or Cancel; false after Cancel.
    bool waitForChoice(TamrovexConfigInstallerGUI& gui, bool resetUserConfig)
    {
      // Opening the file is only a probe. If it fails for whatever reason, the user configuration
      // is taken as absent and its box starts ticked even without "-c".
      try {
        File f("ep128cfg.dat", true);
      }
      catch (...) {
        resetUserConfig = true;
      }
      // Flag and check button are set together, so that pressing OK without touching the box does
      // what the window shows.
      gui.installUserConfig = resetUserConfig;
      gui.cfgInstallValuator->value(resetUserConfig ? 1 : 0);
      gui.romDownloadValuator->activate();
      gui.romDownloadLabel->activate();
      gui.mainWindow->show();
      while (true) {
        // Handles events but returns after about 0.05 seconds at the latest, so the flags are
        // tested again even when nothing happens.
        Fl::wait(0.05);
        if (gui.cancelPressed)
          return false;
        // A window closed without setting cancelPressed ends the wait in the same way as OK.
        if (gui.okPressed || !gui.mainWindow->shown())
          return true;
      }
    }

  }     // namespace

  InstallerCommandLine parseInstallerCommandLine(int argc,
                                                 const char *const *argv)
  {
    InstallerCommandLine cmdLine;
    for (int i = 1; i < argc; i++) {
      std::string arg(argv[i] ? argv[i] : "");
      if (arg == "-f") {
        cmdLine.forceInstall = true;
      }
      else if (arg == "-c") {
        cmdLine.resetUserConfig = true;
      }
      else if (arg == "--") {
        // Ends the loop with the last argument as the directory, so "-- -f" names a directory
        // "-f". A "--" in last place keeps a directory found before it.
        if (i + 1 < argc)
          cmdLine.installDirectory = (argv[argc - 1] ? argv[argc - 1] : "");
        break;
      }
      else {
        cmdLine.installDirectory = arg;
      }
    }
    return cmdLine;
  }

  std::string trimInstallDirectory(const std::string& dirName)
  {
    std::string s(dirName);
    while (s.length() >= 2 && s[s.length() - 1] == '/')
      s.resize(s.length() - 1);
    return s;
  }

  void createInstallDirectoryTree(const std::string& dirName)
  {
    makeDirectory(dirName);
    // below a lone "/" the tree goes directly into the root
    std::string base = dirName;
    if (base.empty() || base[base.length() - 1] != '/')
      base += '/';
    for (const char *subDir : installTreeDirectories)
      makeDirectory(base + subDir);
  }

  int runConfigInstaller(int argc, char **argv)
  {
    // Called first and from the main thread, this switches on FLTK's locking, which other threads
    // need before they may use the toolkit.
    Fl::lock();
    setGUIColorScheme(0);
    InstallerCommandLine cmdLine = parseInstallerCommandLine(argc, argv);
    std::string installDirectory = cmdLine.installDirectory;
    // With "-f" the home directory stands in for a missing name, so the chooser opens in that mode
    // only if this too is empty.
    if (installDirectory.empty() && cmdLine.forceInstall)
      installDirectory = getTamrovexHomeDirectory();
    if (installDirectory.empty())
      installDirectory = chooseInstallDirectory();
    stripString(installDirectory);
    // Later code indexes the last character of the name and so depends on this check; trimming
    // never empties a name that has passed it.
    if (installDirectory.empty())
      return -1;

    // Created after the directory is settled, so a cancelled chooser builds no windows. It is
    // declared outside the try block because the handler below still needs it to show the error.
    std::unique_ptr<TamrovexConfigInstallerGUI> gui(
        new TamrovexConfigInstallerGUI());
    setWindowIcon(gui->mainWindow, 11);
    setWindowIcon(gui->errorWindow, 12);
    try {
      if (cmdLine.forceInstall) {
        // These flags replace the choices otherwise made in the window; downloadROMs is not set
        // here.
        gui->installPresets = true;
        gui->installUserConfig = true;
      }
      else if (!waitForChoice(*gui, cmdLine.resetUserConfig)) {
        return 0;           // Cancel wins over OK
      }

      // Trimming and then adding one "/" gives a single separator for any input: "/data//" becomes
      // "/data" and then "/data/", while a lone "/" stays.
      installDirectory = trimInstallDirectory(installDirectory);
      createInstallDirectoryTree(installDirectory);
      if (installDirectory[installDirectory.length() - 1] != '/')
        installDirectory += '/';
      std::string configDirectory = installDirectory + "config/";
      std::string romDirectory = installDirectory + "roms/";

      bool fastMachine = false;
      // If this task is skipped, fastMachine stays false and the user files get the settings for a
      // slower machine.
      if (gui->installPresets || gui->downloadROMs)
        fastMachine = installROMPackage(*gui, romDirectory);
      if (gui->installUserConfig) {
        installUserConfiguration(*gui, installDirectory, romDirectory,
                                 fastMachine);
      }
      if (gui->installPresets)
        installPresetFiles(*gui, configDirectory, romDirectory);
    }
    catch (std::exception& e) {
      // Reached by exceptions that the tasks did not handle themselves; the remaining tasks are
      // dropped, but files already written stay.
      gui->errorMessage(e.what());
      return -1;
    }
    return 0;
  }

}       // namespace Tamrovex
