#ifndef TAMROVEX_INSTALLER_INSTALLERFEEDBACK_HPP
#define TAMROVEX_INSTALLER_INSTALLERFEEDBACK_HPP

namespace Tamrovex {

  // What the installer's work tells the user, and what it asks of the user,
  // through whatever front end runs it (the installer window, or the
  // standard error stream when there is no display). Nothing here knows of
  // any toolkit. The work calls these from its own thread only.
  class InstallerFeedback {
   public:
    virtual ~InstallerFeedback();
    // Shows a failure; returns once the user has seen it (a window waits
    // for its OK). The work then goes on with its next step.
    virtual void errorMessage(const char *msg) = 0;
    // The ROM package download received data: text is
    // "Downloaded <bytes> bytes\n" (the line feed included), the count taking
    // in the piece that has just arrived. The window shows it as its title.
    virtual void downloadProgress(const char *text) = 0;
    // One download attempt has ended, whatever its outcome: what
    // downloadProgress showed is put away (the window gets its own title
    // back).
    virtual void downloadEnded() = 0;
    // Called from inside a transfer, for every piece of data and about once
    // a second while none arrives: the front end handles what the user did
    // meanwhile (a window processes its pending events, so that Cancel can
    // be pressed). A std::exception thrown here ends the attempt as failed.
    virtual void keepAlive() = 0;
    // True once the user has asked to stop (Cancel); asked after every
    // keepAlive() and once more when an attempt has failed.
    virtual bool isCancelRequested() = 0;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_INSTALLER_INSTALLERFEEDBACK_HPP
