#ifndef TAMROVEX_INSTALLER_WINDOW_INSTALLERDRIVER_HPP
#define TAMROVEX_INSTALLER_WINDOW_INSTALLERDRIVER_HPP

// The program entry of config-installer: the command line
// (InstallerCommandLine.hpp), the installation directory (typed, or picked
// in the native directory chooser), the installer window that gathers the
// choices, and then the tree and the tasks of InstallerTasks.hpp, with the
// window as their feedback.

namespace Tamrovex {

  // The whole program. Exit statuses: 0 after an installation or Cancel
  // (in the window mode also when some files failed, which the error
  // window has shown); 1 with "-f" when any file or directory failed; 2
  // for a refused command line (message and usage on stderr); 3 without
  // "-f" when no display can be opened (a message naming it on stderr,
  // nothing installed); -1 (255)
  // when no installation directory results or an unexpected failure ends
  // the run. "--help" and "--version" print their text and return 0
  // before anything else is done.
  int runConfigInstaller(int argc, char **argv);

}  // namespace Tamrovex

#endif  // TAMROVEX_INSTALLER_WINDOW_INSTALLERDRIVER_HPP
