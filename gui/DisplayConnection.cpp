#include "gui/DisplayConnection.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstdio>
#include <cstdlib>
#include <string>

#if !defined(_WIN32) && !defined(__APPLE__)
// Xlib last: it defines macros (Status, Bool, None) that clash with C++ code.
#include <FL/x.H>
#include <X11/Xlib.h>
#endif

namespace Tamrovex {

  void setWindowClass(const char *desktopId)
  {
    Fl_Window::default_xclass(desktopId);
  }

  namespace {

    std::string displayNameForMessage()
    {
      const char *name = std::getenv("DISPLAY");
      if (!name || name[0] == '\0')
        return "(DISPLAY is not set)";
      return "'" + std::string(name) + "'";
    }

  }  // namespace

  bool openDisplay(const char *programName)
  {
#if !defined(_WIN32) && !defined(__APPLE__)
    // The toolkit ends the process when it cannot connect, so a connection
    // of our own is tried first; the toolkit then makes its own.
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
      std::fprintf(stderr, "%s: cannot open display %s\n", programName,
                   displayNameForMessage().c_str());
      std::fflush(stderr);
      return false;
    }
    XCloseDisplay(d);
#else
    (void) programName;
#endif
    fl_open_display();
    return true;
  }

}  // namespace Tamrovex
