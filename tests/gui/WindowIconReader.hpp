#ifndef TAMROVEX_TESTS_GUI_WINDOWICONREADER_HPP
#define TAMROVEX_TESTS_GUI_WINDOWICONREADER_HPP

// Reads back, from a real X server, the icon a shown window hands to the
// window manager (_NET_WM_ICON). Include after gtest (the X headers define
// macros that clash with it).

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace GuiTest {

  struct WindowIcon {
    long width = 0, height = 0;
    std::vector<uint32_t> argb;  // width * height pixels
  };

  // The first icon of the window's _NET_WM_ICON property (empty if none).
  inline WindowIcon readWindowIcon(Fl_Window& w)
  {
    WindowIcon icon;
    Atom prop = XInternAtom(fl_display, "_NET_WM_ICON", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(fl_display, fl_xid(&w), prop, 0, 1 << 20, False,
                           XA_CARDINAL, &type, &format, &n, &after, &data)
            != Success
        || !data)
      return icon;
    const long *p = reinterpret_cast<const long *>(data);  // format 32: longs
    if (n >= 2 && format == 32) {
      icon.width = p[0];
      icon.height = p[1];
      for (unsigned long i = 2; i < n && i < 2 + (unsigned long) (p[0] * p[1]);
           i++)
        icon.argb.push_back(uint32_t(p[i]));
    }
    XFree(data);
    return icon;
  }

}  // namespace GuiTest

#endif  // TAMROVEX_TESTS_GUI_WINDOWICONREADER_HPP
