#include "gui/DisplayConnection.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>

#if !defined(_WIN32) && !defined(__APPLE__)
// Xlib last: it defines macros (Status, Bool, None) that clash with C++ code.
#include <FL/x.H>
#include <X11/Xlib.h>
#endif

namespace Tamrovex {

  namespace {

    typedef void (*SetProgramNameFunction)(const char *);

    // Where GTK is installed, the toolkit's native file chooser is GTK's
    // dialog: the toolkit loads GTK when a chooser first opens, and GTK
    // names its windows after GLib's program name (first letter in upper
    // case for the class, as the toolkit does), taking argv[0] only when
    // none is set. The name is set here, before GTK is loaded; GTK then
    // uses this same GLib. Without GLib there is no GTK dialog either.
    void setGtkProgramName(const char *desktopId)
    {
      void *glib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
      if (!glib)
        return;
      // kept loaded: GTK will use it
      SetProgramNameFunction setName = reinterpret_cast<SetProgramNameFunction>(
          dlsym(glib, "g_set_prgname"));
      if (setName)
        setName(desktopId);
    }

    std::string displayNameForMessage()
    {
      const char *name = std::getenv("DISPLAY");
      if (!name || name[0] == '\0')
        return "(DISPLAY is not set)";
      return "'" + std::string(name) + "'";
    }

  }  // namespace

  void setWindowClass(const char *desktopId)
  {
    Fl_Window::default_xclass(desktopId);
    setGtkProgramName(desktopId);
  }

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
