#ifndef TAMROVEX_INSTALLER_INSTALLERDRIVER_HPP
#define TAMROVEX_INSTALLER_INSTALLERDRIVER_HPP

#include <string>

// The program entry of config-installer: command line, installation
// directory, the installer window and the three installation tasks.

namespace Tamrovex {

  struct InstallerCommandLine {
    std::string installDirectory;   // as given; empty when none was given
    bool        forceInstall;       // "-f": no window, presets + user files
    bool        resetUserConfig;    // "-c"
    InstallerCommandLine()
      : forceInstall(false),
        resetUserConfig(false)
    {
    }
  };

  // Examines argv[1] ... argv[argc - 1] in order, comparing whole arguments:
  // "-f" and "-c" set their flags; "--" ends the scan and, when at least one
  // argument follows it, makes the last argument the directory; any other
  // argument (also "-x" or "-fc") becomes the directory, replacing an
  // earlier one.
  InstallerCommandLine parseInstallerCommandLine(int argc,
                                                 const char *const *argv);

  // Drops trailing "/" characters while the text is at least two characters
  // long, so "/tmp/x///" gives "/tmp/x" and a lone "/" stays.
  std::string trimInstallDirectory(const std::string& dirName);

  // Creates dirName (without a trailing "/", as trimInstallDirectory gives
  // it) and the fixed tree below it with mode 0755. Results are ignored:
  // existing directories are no error, missing parents are not created.
  void createInstallDirectoryTree(const std::string& dirName);

  // The whole program: returns 0 after an installation or Cancel, -1 when no
  // installation directory results or an unexpected failure ends the run.
  int runConfigInstaller(int argc, char **argv);

}       // namespace Tamrovex

#endif  // TAMROVEX_INSTALLER_INSTALLERDRIVER_HPP
