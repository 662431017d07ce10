#ifndef TAMROVEX_INSTALLER_INSTALLERCOMMANDLINE_HPP
#define TAMROVEX_INSTALLER_INSTALLERCOMMANDLINE_HPP

#include <string>

// The command line of config-installer, and the texts printed about it.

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

}  // namespace Tamrovex

#endif  // TAMROVEX_INSTALLER_INSTALLERCOMMANDLINE_HPP
