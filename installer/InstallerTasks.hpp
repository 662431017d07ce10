#ifndef TAMROVEX_INSTALLER_INSTALLERTASKS_HPP
#define TAMROVEX_INSTALLER_INSTALLERTASKS_HPP

#include "installer/InstallerFeedback.hpp"

#include <string>

// What config-installer does once the installation directory and the
// user's choices are known: the directory tree and the three tasks (the ROM
// package, the user configuration files, the presets and keyboard maps).
// Every failure is shown through an InstallerFeedback and the next step
// still runs; the front end (the installer window) only gathers the choices.

namespace Tamrovex {

  // The user's choices, as the installer window's check boxes give them.
  struct InstallerChoices {
    bool installPresets;
    bool installUserConfig;
    bool downloadROMs;
    bool hungarianKeyboard;
    InstallerChoices()
      : installPresets(true),
        installUserConfig(false),
        downloadROMs(false),
        hungarianKeyboard(false)
    {
    }
  };

  // What the user-configuration box starts with in the window: set when
  // resetUserConfig ("-c") is, or when the state file "ep128cfg.dat" of the
  // per-user data directory cannot be read (missing, or not a state file).
  bool userConfigurationNeedsReset(bool resetUserConfig);

  // Creates the directory tree below installDirectory (absolute; trailing
  // "/" characters are dropped first, see trimInstallDirectory), then runs
  // the tasks in their order: the ROM package when installPresets or
  // downloadROMs is set (a package file that came from the "roms" directory
  // is deleted after unpacking; a fast decompression, below 27 ms, makes the
  // user files compress and use the best display quality), the five user
  // files in the per-user data directory when installUserConfig is set (a
  // changed file keeps its previous contents as NAME.bak), and the 97
  // presets and two keyboard maps when installPresets is set. With
  // forceInstall and without downloadROMs, a missing package is not a
  // failure: a line saying so goes to the standard output; so does, with
  // forceInstall and installUserConfig, a line naming the per-user data
  // directory when HOME is unset or empty (it then lies below the working
  // directory: "HOME is unset or empty: the user configuration files are
  // written below the working directory, to /abs/Library/Application
  // Support/tamrovex"). Each failure is
  // shown with feedback.errorMessage(), naming its file or directory, and
  // the next step still runs; when the installation directory itself is
  // not usable no task runs. Returns true when anything failed. Only an
  // unexpected failure outside the guarded steps (an allocation failure
  // while building a configuration) leaves as a std::exception.
  bool runInstallation(const std::string& installDirectory,
                       const InstallerChoices& choices, bool forceInstall,
                       InstallerFeedback& feedback);

}  // namespace Tamrovex

#endif  // TAMROVEX_INSTALLER_INSTALLERTASKS_HPP
