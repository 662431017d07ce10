#include "installer/InstallerTasks.hpp"

#include "common/AtomicFile.hpp"
#include "common/Helpers.hpp"
#include "config/ConfigurationDB.hpp"
#include "file/File.hpp"
#include "installer/InstallDirectory.hpp"
#include "installer/PresetConfigurations.hpp"
#include "installer/ROMPackage.hpp"
#include "installer/TamrovexMachineConfiguration.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Tamrovex {

  namespace {

    struct UserConfigurationFile {
      const char *fileName;
      uint64_t presetCode;
    };

    // The same codes stand in rows 42, 73, 78 and 95 of presetConfigurations, but nothing ties the
    // two tables together: changing a machine here leaves its preset as it was, and the reverse.
    const UserConfigurationFile userConfigurationFiles[4] = {
      { "ep128cfg.dat", 0x0000000000810011ULL },  // EP128, EXOS 2.1, EXDOS
      { "zx128cfg.dat", 0x0000000002080000ULL },  // ZX Spectrum 128
      { "cpc_cfg.dat", 0x0000000C00080000ULL },   // CPC 6128 with AMSDOS
      { "tvc_cfg.dat", 0x00002A0000080000ULL }    // TVC 64k+, 2.2, VT-DOS
    };

    // A decompression of the ROM package faster than this marks a machine
    // fast enough for compressed files and the best display quality.
    const double fastMachineDecompressTime = 0.027;

    std::string quoted(const std::string& path)
    {
      return "'" + path + "'";
    }

    // data is emptied first, so a failed open leaves no older contents in it. A read error part
    // way returns false with the pieces read so far still in data.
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
      // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
      bool ok = !std::ferror(f);
      // fclose stands on the left of && so that the stream is closed even after a read error.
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

    // What the tasks share: the choices, the front end for their messages,
    // and whether anything failed.
    struct InstallerRun {
      // References, so the caller's choices and front end must outlive the run. runInstallation
      // fills this struct by position, so the order of the members matters.
      const InstallerChoices& choices;
      InstallerFeedback& feedback;
      bool forceInstall;
      bool anyFailure;
      void fail(const std::string& message)
      {
        anyFailure = true;
        feedback.errorMessage(message.c_str());
      }
    };

    // Task 1: the ROM package. Returns fastMachine.
    bool installROMPackage(InstallerRun& run, const std::string& romDirectory)
    {
      try {
        // Starts above the 0.027 limit, so a value left untouched counts as a slow machine.
        double decompressTime = 1.0;
        if (unpackROMFiles(romDirectory, run.choices.downloadROMs, run.feedback,
                           decompressTime)) {
          std::string packagePath = romDirectory + romPackageFileName;
          // a package that cannot be opened for update is left in place
          std::FILE *f = std::fopen(packagePath.c_str(), "r+b");
          if (f) {
            std::fclose(f);
            std::remove(packagePath.c_str());
          }
        }
        else if (run.forceInstall && !run.choices.downloadROMs) {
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
        // An exception also skips the time comparison, so the later tasks run as on a slow
        // machine.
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
      // a device or FIFO is written directly, without a backup copy
      bool keepPrevious = (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
      // Nothing has been replaced yet, so giving up here keeps the file whose contents could not
      // be copied.
      if (keepPrevious && !readWholeFile(path, oldData)) {
        run.fail(quoted(path) + ": cannot read the previous file to keep it as "
                 + quoted(backupPath));
        return;
      }
      std::string tempPath = dataDirectory + "/." + fileName + ".new-XXXXXX";
      // mkstemp overwrites the six X characters in place, so it needs the string's own buffer, and
      // tempPath then holds the real name.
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
      // Removed before the result is checked, so the returns below need no cleanup of their own.
      std::remove(tempPath.c_str());
      if (!readBack) {
        run.fail(quoted(path) + ": error opening or writing file");
        return;
      }
      // Leaving early also spares NAME.bak: a second run with equal settings would otherwise
      // replace the older contents with a copy of the current ones.
      if (keepPrevious && oldData == newData)
        return;
      // The backup has to be complete before the file is replaced, or a failure between the two
      // writes could lose the old contents.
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

    // Without HOME the per-user data directory lies below the working
    // directory, where the emulator looks for it too; a "-f" run says where
    // that is, as nobody would look there.
    void tellDataDirectoryWithoutHome(const InstallerRun& run)
    {
      const char *home = std::getenv("HOME");
      if (!run.forceInstall || (home && home[0] != '\0'))
        return;
      std::string dirName =
          absoluteInstallDirectory(getTamrovexHomeDirectory());
      std::printf(
          "HOME is unset or empty: the user configuration files are written "
          "below the working directory, to %s\n",
          dirName.c_str());
      std::fflush(stdout);
    }

    // Task 2: the five user configuration files in the data directory.
    void installUserConfiguration(InstallerRun& run,
                                  const std::string& installDirectory,
                                  const std::string& romDirectory,
                                  bool fastMachine)
    {
      tellDataDirectoryWithoutHome(run);
      {
        ConfigurationDB db;
        GUIDirectories dirs(db, installDirectory);
        writeUserConfigFile(run, db, "gui_cfg.dat");
      }
      for (const UserConfigurationFile& row : userConfigurationFiles) {
        ConfigurationDB db;
        DisplaySoundSettings displaySound(db);
        TamrovexMachineConfiguration machine(db, row.presetCode, romDirectory);
        createKeyboardMapKeys(db, run.choices.hungarianKeyboard ? 1 : 0);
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
        // The call stands left of &&, so a failed preset does not stop the ones after it.
        ok = writePresetFile(db, configDirectory, row.fileName, run.feedback)
             && ok;
      }
      {
        ConfigurationDB db;
        createKeyboardMapKeys(db, 0);
        ok = writePresetFile(db, configDirectory, "EP_Keyboard_US.cfg",
                             run.feedback)
             && ok;
      }
      {
        ConfigurationDB db;
        createKeyboardMapKeys(db, 1);
        ok = writePresetFile(db, configDirectory, "EP_Keyboard_HU.cfg",
                             run.feedback)
             && ok;
      }
      // writePresetFile has already shown each message, so calling fail here would add another.
      if (!ok)
        run.anyFailure = true;
    }

  }  // namespace

  bool userConfigurationNeedsReset(bool resetUserConfig)
  {
    try {
      File f("ep128cfg.dat", true);
    }
    catch (...) {
      resetUserConfig = true;
    }
    return resetUserConfig;
  }

  bool runInstallation(const std::string& installDirectoryName,
                       const InstallerChoices& choices, bool forceInstall,
                       InstallerFeedback& feedback)
  {
    InstallerRun run{ choices, feedback, forceInstall, false };
    std::string installDirectory = trimInstallDirectory(installDirectoryName);
    InstallDirectoryTree tree = createInstallDirectoryTree(installDirectory);
    // Reported before the usability test, so the early return below already has the flag set for
    // them.
    for (const std::string& message : tree.failures)
      run.fail(message);
    if (!tree.installDirectoryUsable)
      return run.anyFailure;
    // Trimming keeps a lone "/", which must not become "//"; "/tmp/x" becomes "/tmp/x/". The later
    // paths are built by plain concatenation and rely on this ending.
    if (installDirectory[installDirectory.length() - 1] != '/')
      installDirectory += '/';
    std::string configDirectory = installDirectory + "config/";
    std::string romDirectory = installDirectory + "roms/";

    // Stays false when the ROM task is not run, so the user files then get no compressFiles key
    // and keep quality 2.
    bool fastMachine = false;
    if (choices.installPresets || choices.downloadROMs)
      fastMachine = installROMPackage(run, romDirectory);
    if (choices.installUserConfig)
      installUserConfiguration(run, installDirectory, romDirectory,
                               fastMachine);
    if (choices.installPresets)
      installPresetFiles(run, configDirectory, romDirectory);
    return run.anyFailure;
  }

}  // namespace Tamrovex
