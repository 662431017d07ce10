#include "installer/window/InstallerDriver.hpp"

#include "common/AtomicFile.hpp"
#include "common/Exception.hpp"
#include "common/Helpers.hpp"
#include "gui/WindowLook.hpp"
#include "config/ConfigurationDB.hpp"
#include "file/File.hpp"
#include "installer/PresetConfigurations.hpp"
#include "installer/ROMPackage.hpp"
#include "installer/window/TamrovexConfigInstallerGUI.hpp"
#include "installer/TamrovexMachineConfiguration.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Native_File_Chooser.H>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Tamrovex {

  namespace {

    struct UserConfigurationFile {
      const char *fileName;
      uint64_t presetCode;
    };

    const UserConfigurationFile userConfigurationFiles[4] = {
      { "ep128cfg.dat", 0x0000000000810011ULL },  // EP128, EXOS 2.1, EXDOS
      { "zx128cfg.dat", 0x0000000002080000ULL },  // ZX Spectrum 128
      { "cpc_cfg.dat", 0x0000000C00080000ULL },   // CPC 6128 with AMSDOS
      { "tvc_cfg.dat", 0x00002A0000080000ULL }    // TVC 64k+, 2.2, VT-DOS
    };

    // A decompression of the ROM package faster than this marks a machine
    // fast enough for compressed files and the best display quality.
    const double fastMachineDecompressTime = 0.027;

    const char *const installTreeDirectories[] = { "config",
                                                   "config/cpc",
                                                   "config/ep128brd",
                                                   "config/ep128esp",
                                                   "config/ep128hun",
                                                   "config/ep128uk",
                                                   "config/ep64",
                                                   "config/tvc",
                                                   "config/zx",
                                                   "demo",
                                                   "disk",
                                                   "files",
                                                   "roms",
                                                   "snapshot",
                                                   "tape" };

    const char *const programName = "config-installer";

    // Exit status of a "-f" run in which a file or directory failed, and of
    // a refused command line.
    const int statusSomeFilesFailed = 1;
    const int statusUsage = 2;

    std::string quoted(const std::string& path)
    {
      return "'" + path + "'";
    }

    // Creates one directory; an existing directory (also through a link)
    // is fine. On failure returns false with the message naming the path.
    bool makeDirectory(const std::string& path, std::string& failure)
    {
      if (mkdir(path.c_str(), 0755) == 0)
        return true;
      int err = errno;
      struct stat st;
      if (err == EEXIST) {
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
          return true;
        failure = quoted(path) + ": exists and is not a directory";
        return false;
      }
      failure =
          quoted(path) + ": cannot create directory: " + std::strerror(err);
      return false;
    }

    // The directory and every missing parent, outermost first.
    bool makeDirectoryWithParents(const std::string& path, std::string& failure)
    {
      size_t pos = 0;
      while ((pos = path.find('/', pos + 1)) != std::string::npos) {
        if (path[pos - 1] == '/')
          continue;  // "a//b": the empty part is no directory
        if (!makeDirectory(path.substr(0, pos), failure))
          return false;
      }
      return makeDirectory(path, failure);
    }

    // The working directory under the name the shell gave it, see
    // absoluteInstallDirectory(); empty when it cannot be found.
    std::string logicalWorkingDirectory()
    {
      const char *pwd = std::getenv("PWD");
      if (pwd && pwd[0] == '/') {
        std::string s(pwd);
        std::string padded = s + "/";
        bool plain = (padded.find("/./") == std::string::npos
                      && padded.find("/../") == std::string::npos);
        struct stat a;
        struct stat b;
        if (plain && stat(pwd, &a) == 0 && stat(".", &b) == 0
            && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
          return s;
        }
      }
      std::vector<char> buf(4096);
      while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() >= 1048576)
          return std::string();
        buf.resize(buf.size() * 2);
      }
      return std::string(buf.data());
    }

    bool readWholeFile(const std::string& path, std::string& data)
    {
      data.clear();
      std::FILE *f = std::fopen(path.c_str(), "rb");
      if (!f)
        return false;
      char tmp[4096];
      size_t n;
      while ((n = std::fread(tmp, 1, sizeof(tmp), f)) > 0)
        data.append(tmp, n);
      bool ok = !std::ferror(f);
      return (std::fclose(f) == 0 && ok);
    }

    bool writeWholeFile(const std::string& path, const std::string& data)
    {
      AtomicFile f;
      if (!f.open(path))
        return false;
      if (std::fwrite(data.data(), 1, data.size(), f.getStream())
          != data.size()) {
        f.discard();
        return false;
      }
      return f.commit();
    }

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

    // What the tasks share: the window for their messages, and whether
    // anything failed.
    struct InstallerRun {
      TamrovexConfigInstallerGUI& gui;
      bool forceInstall;
      bool anyFailure;
      void fail(const std::string& message)
      {
        anyFailure = true;
        gui.errorMessage(message.c_str());
      }
    };

    // Task 1: the ROM package. Returns fastMachine.
    bool installROMPackage(InstallerRun& run, const std::string& romDirectory)
    {
      try {
        double decompressTime = 1.0;
        if (run.gui.unpackROMFiles(romDirectory, decompressTime)) {
          std::string packagePath = romDirectory + romPackageFileName;
          // a package that cannot be opened for update is left in place
          std::FILE *f = std::fopen(packagePath.c_str(), "r+b");
          if (f) {
            std::fclose(f);
            std::remove(packagePath.c_str());
          }
        }
        else if (run.forceInstall && !run.gui.downloadROMs) {
          // not a failure: the images may be installed already
          std::string dirName = trimInstallDirectory(romDirectory);
          std::printf("No ROM package found in %s: the emulator needs one "
                      "(%s) unless its ROM images are installed already.\n",
                      dirName.c_str(), romPackageFileName);
          std::fflush(stdout);
        }
        return (decompressTime < fastMachineDecompressTime);
      }
      catch (std::exception& e) {
        run.fail(e.what());
      }
      return false;
    }

    // Writes a per-user state file. When the file exists and its contents
    // differ from the new ones, the previous contents are kept as
    // NAME.bak first (replacing an older NAME.bak); an equal file is left
    // as it is. The new contents are made in a temporary file of the data
    // directory, so that they can be compared before anything is replaced.
    void writeUserStateFile(InstallerRun& run, File& f, const char *fileName)
    {
      std::string dataDirectory = getTamrovexHomeDirectory();
      std::string path = dataDirectory + "/" + fileName;
      std::string backupPath = path + ".bak";
      std::string oldData;
      struct stat st;
      // a device or FIFO is written as before, without a copy
      bool keepPrevious = (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
      if (keepPrevious && !readWholeFile(path, oldData)) {
        run.fail(quoted(path) + ": cannot read the previous file to keep it as "
                 + quoted(backupPath));
        return;
      }
      std::string tempPath = dataDirectory + "/." + fileName + ".new-XXXXXX";
      int fd = mkstemp(&(tempPath[0]));
      if (fd < 0) {
        run.fail(quoted(path) + ": error opening or writing file");
        return;
      }
      close(fd);
      std::string newData;
      try {
        f.writeFile(tempPath.c_str(), false, false);
      }
      catch (std::exception& e) {
        std::remove(tempPath.c_str());
        run.fail(quoted(path) + ": " + e.what());
        return;
      }
      bool readBack = readWholeFile(tempPath, newData);
      std::remove(tempPath.c_str());
      if (!readBack) {
        run.fail(quoted(path) + ": error opening or writing file");
        return;
      }
      if (keepPrevious && oldData == newData)
        return;
      if (keepPrevious && !writeWholeFile(backupPath, oldData)) {
        run.fail(quoted(backupPath) + ": error opening or writing file; "
                 + quoted(path) + " is left as it was");
        return;
      }
      if (!writeWholeFile(path, newData))
        run.fail(quoted(path) + ": error opening or writing file");
    }

    void writeUserConfigFile(InstallerRun& run, ConfigurationDB& db,
                             const char *fileName)
    {
      try {
        File f;
        db.saveState(f);
        writeUserStateFile(run, f, fileName);
      }
      catch (std::exception& e) {
        run.fail(quoted(getTamrovexHomeDirectory() + "/" + fileName) + ": "
                 + e.what());
      }
    }

    // Task 2: the five user configuration files in the data directory.
    void installUserConfiguration(InstallerRun& run,
                                  const std::string& installDirectory,
                                  const std::string& romDirectory,
                                  bool fastMachine)
    {
      {
        ConfigurationDB db;
        GUIDirectories dirs(db, installDirectory);
        writeUserConfigFile(run, db, "gui_cfg.dat");
      }
      for (const UserConfigurationFile& row : userConfigurationFiles) {
        ConfigurationDB db;
        DisplaySoundSettings displaySound(db);
        TamrovexMachineConfiguration machine(db, row.presetCode, romDirectory);
        createKeyboardMapKeys(db, run.gui.hungarianKeyboard ? 1 : 0);
        std::string workingDirectory = installDirectory + "files";
        db.createKey("fileio.workingDirectory", workingDirectory);
        bool compressFiles = fastMachine;
        if (fastMachine) {
          db.createKey("compressFiles", compressFiles);
          db["display.quality"] = 3;
        }
        writeUserConfigFile(run, db, row.fileName);
      }
    }

    // Task 3: the preset catalogue and the two keyboard map files.
    void installPresetFiles(InstallerRun& run,
                            const std::string& configDirectory,
                            const std::string& romDirectory)
    {
      bool ok = true;
      for (const PresetConfiguration& row : presetConfigurations) {
        ConfigurationDB db;
        TamrovexMachineConfiguration machine(db, row.presetCode, romDirectory);
        ok = writePresetFile(db, configDirectory, row.fileName, run.gui) && ok;
      }
      {
        ConfigurationDB db;
        createKeyboardMapKeys(db, 0);
        ok = writePresetFile(db, configDirectory, "EP_Keyboard_US.cfg", run.gui)
             && ok;
      }
      {
        ConfigurationDB db;
        createKeyboardMapKeys(db, 1);
        ok = writePresetFile(db, configDirectory, "EP_Keyboard_HU.cfg", run.gui)
             && ok;
      }
      if (!ok)
        run.anyFailure = true;
    }

    // Shows the window and waits for OK or Cancel; false after Cancel.
    bool waitForChoice(TamrovexConfigInstallerGUI& gui, bool resetUserConfig)
    {
      try {
        File f("ep128cfg.dat", true);
      }
      catch (...) {
        resetUserConfig = true;
      }
      gui.installUserConfig = resetUserConfig;
      gui.cfgInstallValuator->value(resetUserConfig ? 1 : 0);
      gui.romDownloadValuator->activate();
      gui.romDownloadLabel->activate();
      gui.mainWindow->show();
      while (true) {
        Fl::wait(0.05);
        if (gui.cancelPressed)
          return false;
        if (gui.okPressed || !gui.mainWindow->shown())
          return true;
      }
    }

    // The tree, then the three tasks. installDirectory is absolute.
    void runInstallation(InstallerRun& run, std::string installDirectory)
    {
      installDirectory = trimInstallDirectory(installDirectory);
      InstallDirectoryTree tree = createInstallDirectoryTree(installDirectory);
      for (const std::string& message : tree.failures)
        run.fail(message);
      if (!tree.installDirectoryUsable)
        return;
      if (installDirectory[installDirectory.length() - 1] != '/')
        installDirectory += '/';
      std::string configDirectory = installDirectory + "config/";
      std::string romDirectory = installDirectory + "roms/";

      bool fastMachine = false;
      if (run.gui.installPresets || run.gui.downloadROMs)
        fastMachine = installROMPackage(run, romDirectory);
      if (run.gui.installUserConfig) {
        installUserConfiguration(run, installDirectory, romDirectory,
                                 fastMachine);
      }
      if (run.gui.installPresets)
        installPresetFiles(run, configDirectory, romDirectory);
    }

    bool isShortOptionGroup(const std::string& arg)
    {
      if (arg.length() < 2 || arg[0] != '-')
        return false;
      for (size_t i = 1; i < arg.length(); i++) {
        if (arg[i] != 'f' && arg[i] != 'c')
          return false;
      }
      return true;
    }

  }  // namespace

  InstallerCommandLine parseInstallerCommandLine(int argc,
                                                 const char *const *argv)
  {
    InstallerCommandLine cmdLine;
    std::vector<std::string> directories;
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
      std::string arg(argv[i] ? argv[i] : "");
      if (optionsEnded || arg.empty() || arg[0] != '-') {
        directories.push_back(arg);
      }
      else if (arg == "--") {
        optionsEnded = true;
      }
      else if (arg == "--help") {
        cmdLine.showHelp = true;
      }
      else if (arg == "--version") {
        cmdLine.showVersion = true;
      }
      else if (isShortOptionGroup(arg)) {
        for (size_t j = 1; j < arg.length(); j++) {
          if (arg[j] == 'f')
            cmdLine.forceInstall = true;
          else
            cmdLine.resetUserConfig = true;
        }
      }
      else if (cmdLine.error.empty()) {
        cmdLine.error = "unknown option " + quoted(arg);
      }
    }
    if (directories.size() == 1)
      cmdLine.installDirectory = directories[0];
    if (directories.size() > 1 && cmdLine.error.empty()) {
      cmdLine.error = "more than one installation directory: ";
      for (size_t i = 0; i < directories.size(); i++)
        cmdLine.error += (i > 0 ? ", " : "") + quoted(directories[i]);
    }
    return cmdLine;
  }

  const char *installerHelpText()
  {
    return "Usage: config-installer [-f] [-c] [--] [DIRECTORY]\n"
           "Installs the data of the tamrovex emulator: the directory tree "
           "and\n"
           "the ROM images below DIRECTORY, the preset machine configurations\n"
           "and keyboard maps below DIRECTORY/config, and the user "
           "configuration\n"
           "files in the per-user data directory. Without -f a window asks "
           "what\n"
           "to install; without DIRECTORY a directory chooser opens (with -f:\n"
           "the per-user data directory is used). A relative DIRECTORY is "
           "joined\n"
           "to the working directory.\n"
           "\n"
           "  -f         install without the window: presets, keyboard maps "
           "and\n"
           "             user configuration files; the ROM package is "
           "unpacked\n"
           "             when DIRECTORY/roms holds it, nothing is downloaded\n"
           "  -c         start with \"Install user configuration files\" "
           "ticked\n"
           "  --         ends the options: the next word is the directory\n"
           "  --help     print this text and exit\n"
           "  --version  print the version and exit\n"
           "\n"
           "Exit status: 0 installed (or cancelled in the window); 1 with -f "
           "when\n"
           "a file or directory could not be written; 2 the command line was\n"
           "refused; 255 no installation directory, or the run failed.\n";
  }

  const char *installerUsageText()
  {
    return "Usage: config-installer [-f] [-c] [--] [DIRECTORY]\n"
           "Run 'config-installer --help' for more information.\n";
  }

  std::string trimInstallDirectory(const std::string& dirName)
  {
    std::string s(dirName);
    while (s.length() >= 2 && s[s.length() - 1] == '/')
      s.resize(s.length() - 1);
    return s;
  }

  std::string absoluteInstallDirectory(const std::string& dirName)
  {
    if (dirName.empty() || dirName[0] == '/')
      return dirName;
    std::string base = logicalWorkingDirectory();
    if (base.empty())
      return dirName;
    std::string s(base);
    size_t pos = 0;
    while (pos <= dirName.length()) {
      size_t end = dirName.find('/', pos);
      if (end == std::string::npos)
        end = dirName.length();
      std::string part = dirName.substr(pos, end - pos);
      if (!part.empty() && part != ".") {
        if (s[s.length() - 1] != '/')
          s += '/';
        s += part;
      }
      pos = end + 1;
    }
    return s;
  }

  InstallDirectoryTree createInstallDirectoryTree(const std::string& dirName)
  {
    InstallDirectoryTree tree;
    tree.installDirectoryUsable = false;
    std::string failure;
    if (!makeDirectoryWithParents(dirName, failure)) {
      tree.failures.push_back(failure);
      return tree;
    }
    // access() tells a read-only file system apart also for root, to whom
    // permission bits do not apply
    if (access(dirName.c_str(), W_OK | X_OK) != 0) {
      tree.failures.push_back(quoted(dirName)
                              + ": cannot write into the installation "
                                "directory: "
                              + std::strerror(errno));
      return tree;
    }
    tree.installDirectoryUsable = true;
    // below a lone "/" the tree goes directly into the root
    std::string base = dirName;
    if (base.empty() || base[base.length() - 1] != '/')
      base += '/';
    for (const char *subDir : installTreeDirectories) {
      if (!makeDirectory(base + subDir, failure))
        tree.failures.push_back(failure);
    }
    return tree;
  }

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
    InstallerRun run{ *gui, cmdLine.forceInstall, false };
    try {
      if (cmdLine.forceInstall) {
        gui->installPresets = true;
        gui->installUserConfig = true;
      }
      else if (!waitForChoice(*gui, cmdLine.resetUserConfig)) {
        return 0;  // Cancel wins over OK
      }
      runInstallation(run, installDirectory);
    }
    catch (std::exception& e) {
      gui->errorMessage(e.what());
      return -1;
    }
    if (cmdLine.forceInstall && run.anyFailure)
      return statusSomeFilesFailed;
    return 0;
  }

}  // namespace Tamrovex
