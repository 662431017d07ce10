#ifndef TAMROVEX_GUI_DISPLAYCONNECTION_HPP
#define TAMROVEX_GUI_DISPLAYCONNECTION_HPP

// The start of a window program: its windows' class on the desktop, and the
// connection to the display, which the toolkit would otherwise open on the
// first window shown and, failing, end the program with its own message
// and status 1.

namespace Tamrovex {

  // Exit status of a window program that could not open its display.
  const int exitStatusNoDisplay = 3;

  // Gives every window that the toolkit makes from now on (dialogs too) the
  // X class desktopId, for example "org.tamrovex.TapeEditor". The toolkit
  // stores it in WM_CLASS twice, the second time with its first letter in
  // upper case ("Org.tamrovex.TapeEditor"): the desktop entry's
  // StartupWMClass names that second string. GTK's file chooser dialog,
  // where the toolkit's native chooser is GTK's, gets the same class.
  // desktopId must live as long as the program (a string literal).
  void setWindowClass(const char *desktopId);

  // Opens the toolkit's connection to the display. When no display can be
  // opened, prints "PROGRAM: cannot open display ':0'" on the standard
  // error stream, the display as DISPLAY names it ("PROGRAM: cannot open
  // display (DISPLAY is not set)" when it is unset or empty), and returns
  // false; the caller then ends with exitStatusNoDisplay.
  bool openDisplay(const char *programName);

}  // namespace Tamrovex

#endif  // TAMROVEX_GUI_DISPLAYCONNECTION_HPP
