#ifndef TAMROVEX_INSTALLER_WINDOW_INSTALLERDRIVER_HPP
#define TAMROVEX_INSTALLER_WINDOW_INSTALLERDRIVER_HPP

#include <string>
#include <vector>

// The program entry of config-installer: command line, installation
// directory, the installer window and the three installation tasks.

namespace Tamrovex {

  struct InstallerCommandLine {
    std::string installDirectory;  // as given; empty when none was given
    bool forceInstall;             // "-f": no window, presets + user files
    bool resetUserConfig;          // "-c"
    bool showHelp;                 // "--help"
    bool showVersion;              // "--version"
    // Not empty when the command line is refused: what is wrong with it.
    std::string error;
    InstallerCommandLine()
      : forceInstall(false),
        resetUserConfig(false),
        showHelp(false),
        showVersion(false)
    {
    }
  };

  // Examines argv[1] ... argv[argc - 1] in order. Before a "--" argument,
  // a word that starts with "-" is an option: "-f" and "-c", also combined
  // ("-cf" is "-c -f"), "--help" and "--version"; any other such word (also
  // a lone "-") sets error ("unknown option '-x'"). Every other word, and
  // every word after the first "--" (so "--" itself the second time), is a
  // directory; an empty word counts as one too. More than one directory
  // sets error ("more than one installation directory: 'a', 'b'"), after
  // "--" as well ("a -- b c" is refused). error names the first fault.
  InstallerCommandLine parseInstallerCommandLine(int argc,
                                                 const char *const *argv);

  // The text printed for "--help", and the one-line usage printed after a
  // refused command line; both end in a line feed.
  const char *installerHelpText();
  const char *installerUsageText();

  // Drops trailing "/" characters while the text is at least two characters
  // long, so "/tmp/x///" gives "/tmp/x" and a lone "/" stays.
  std::string trimInstallDirectory(const std::string& dirName);

  // An absolute name (or an empty one) is returned unchanged. A relative
  // one is joined to the working directory, lexically: the working
  // directory as the shell names it ($PWD, when that is an absolute name
  // without "." or ".." parts that names the working directory; else
  // getcwd()), then "/" and the relative name without its "." and empty
  // parts ("." alone gives the working directory). Symbolic links are not
  // resolved and ".." parts are kept, so the system still resolves them as
  // it would have resolved the relative name. When the working directory
  // cannot be found the name stays relative.
  std::string absoluteInstallDirectory(const std::string& dirName);

  struct InstallDirectoryTree {
    // false when the installation directory itself could not be created,
    // is not a directory or cannot be written into: nothing can be
    // installed then
    bool installDirectoryUsable;
    // one message per directory that failed, naming it, for example
    // "'/a/file': exists and is not a directory" or "'/a/b/roms': cannot
    // create directory: Permission denied"
    std::vector<std::string> failures;
  };

  // Creates dirName (without a trailing "/", as trimInstallDirectory gives
  // it), with any missing parent directories, and the fixed tree below it,
  // every directory with mode 0755. Existing directories (also through a
  // symbolic link) are no error. The tree below is not attempted when the
  // installation directory is not usable; a failing directory of the tree
  // does not stop the others.
  InstallDirectoryTree createInstallDirectoryTree(const std::string& dirName);

  // The whole program. Exit statuses: 0 after an installation or Cancel
  // (in the window mode also when some files failed, which the error
  // window has shown); 1 with "-f" when any file or directory failed; 2
  // for a refused command line (message and usage on stderr); -1 (255)
  // when no installation directory results or an unexpected failure ends
  // the run. "--help" and "--version" print their text and return 0
  // before anything else is done.
  int runConfigInstaller(int argc, char **argv);

}  // namespace Tamrovex

#endif  // TAMROVEX_INSTALLER_WINDOW_INSTALLERDRIVER_HPP
