#ifndef TAMROVEX_COMMON_WINDOWLOOK_HPP
#define TAMROVEX_COMMON_WINDOWLOOK_HPP

class Fl_Window;

namespace Tamrovex {

  // Selects the FLTK widget scheme and rewrites FLTK's colour map for one of
  // the four looks: 0 (dark, the default) to 3; any other value acts as 0.
  // Call from the main thread before the event loop runs.
  void setGUIColorScheme(int colorScheme);
  // Gives the window one of the four built-in 32 x 32 icons (0 ... 3); any
  // other number leaves the window unchanged. Failures are ignored.
  void setWindowIcon(Fl_Window *window, int iconNumber);

}       // namespace Tamrovex

#endif  // TAMROVEX_COMMON_WINDOWLOOK_HPP
