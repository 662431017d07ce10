/*
 * Sorts the program's arguments in one pass from left to right: option words set flags in an
 * InstallerCommandLine, other words are collected in a list of directories. That list is judged
 * after the pass, because its length decides between a usable directory and an error. Nothing is
 * printed or thrown on a refusal; it goes back to the caller in the error member. The help and
 * usage texts are constant strings, independent of the parsing.
 */
#include "installer/InstallerCommandLine.hpp"

#include <vector>

namespace Tamrovex {

  namespace {

    std::string quoted(const std::string& path)
    {
      return "'" + path + "'";
    }

    // A lone "-" fails the length test, and "-fx" fails at its third character, so a group with
    // one unknown letter sets no flag at all.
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
    // Stays set once "--" is met, so in "-f -- -c" the "-c" goes into directories.
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
      // A null entry is read as an empty word, since a std::string must not be built from a null
      // pointer.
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
        // The pass goes on after an unknown option, so flags that come later are still set beside
        // the error.
        cmdLine.error = "unknown option " + quoted(arg);
      }
    }
    // With several directories installDirectory stays empty; error then tells this apart from a
    // command line without one.
    if (directories.size() == 1)
      cmdLine.installDirectory = directories[0];
    // An unknown option keeps its message: "-x a b" reports only '-x'.
    if (directories.size() > 1 && cmdLine.error.empty()) {
      cmdLine.error = "more than one installation directory: ";
      for (size_t i = 0; i < directories.size(); i++)
        cmdLine.error += (i > 0 ? ", " : "") + quoted(directories[i]);
    }
    return cmdLine;
  }

  const char *installerHelpText()
  {
    return "Usage: config-installer [-f] [-c] [--help] [--version] [--] "
           "[DIRECTORY]\n"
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
           "refused; 3 without -f: no display could be opened; 255 no\n"
           "installation directory, or the run failed.\n";
  }

  const char *installerUsageText()
  {
    return "Usage: config-installer [-f] [-c] [--help] [--version] [--] "
           "[DIRECTORY]\n"
           "Run 'config-installer --help' for more information.\n";
  }

}  // namespace Tamrovex
