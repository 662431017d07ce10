#ifndef TAMROVEX_GUI_WINDOWLOOK_HPP
#define TAMROVEX_GUI_WINDOWLOOK_HPP

#include <string>

class Fl_Window;

namespace Tamrovex {

  // Selects the FLTK widget scheme and rewrites FLTK's colour map for one of
  // the four looks: 0 (dark, the default) to 3; any other value acts as 0.
  // Call from the main thread before the event loop runs.
  void setGUIColorScheme(int colorScheme);
  // Gives the window one of the four built-in 32 x 32 icons (0 ... 3); any
  // other number leaves the window unchanged. Failures are ignored.
  void setWindowIcon(Fl_Window *window, int iconNumber);
  // The XPM lines of built-in icon iconNumber (0 ... 3, as for
  // setWindowIcon), so that it can be exported as an image file; nullptr
  // for any other number.
  const char *const *windowIconXpm(int iconNumber);
  // Makes a label text fit a box of maxWidth pixels in the toolkit's font
  // number font at size pixels. The toolkit's own wrapping breaks lines only
  // at spaces, so a word wider than the box (a long path or address) runs
  // out of it on both sides; here such a word gets line feeds inserted:
  // after its last '/', '?', '&', ';' or '=' that fits on the line, or else
  // before the first character that does not fit (never inside a UTF-8
  // sequence; every piece holds at least one character). Nothing else is
  // changed, so removing the inserted line feeds gives the text back, and
  // a text without such words is returned as it is. Measures with the
  // toolkit: the display must be open.
  std::string breakLongWords(const std::string& text, int font, int size,
                             int maxWidth);
  // The text for a label that must show it as it is (a path, a file name, a
  // message that holds one): a label reads '@' as the start of a symbol
  // ("@->" draws an arrow, "@C4" changes the colour), so each '@' is doubled,
  // which draws one. Measure the text itself with symbols off
  // (fl_measure(..., 0)): the label draws exactly that.
  std::string literalLabelText(const std::string& text);

}  // namespace Tamrovex

#endif  // TAMROVEX_GUI_WINDOWLOOK_HPP
