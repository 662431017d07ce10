#ifndef TAMROVEX_INSTALLER_INSTALLERFEEDBACK_HPP
#define TAMROVEX_INSTALLER_INSTALLERFEEDBACK_HPP

namespace Tamrovex {

  // What the installer's work tells the user, through whatever front end
  // runs it (the installer window, or the standard error stream when there
  // is no display). Nothing here knows of any toolkit.
  class InstallerFeedback {
   public:
    virtual ~InstallerFeedback();
    // Shows a failure; returns once the user has seen it (a window waits
    // for its OK). The work then goes on with its next step.
    virtual void errorMessage(const char *msg) = 0;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_INSTALLER_INSTALLERFEEDBACK_HPP
