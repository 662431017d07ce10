#ifndef TAMROVEX_TAPEEDIT_WINDOW_SIGNALWINDOW_HPP
#define TAMROVEX_TAPEEDIT_WINDOW_SIGNALWINDOW_HPP

#include "tapeedit/SignalViewModel.hpp"

#include <string>

class Fl_Box;
class Fl_Button;
class Fl_Double_Window;
class Fl_Scrollbar;
class Fl_Widget;
class Fl_Window;
class SignalPictureWidget;

// The tape editor's "Signal" window: the picture of the selected file's
// signal (SignalPictureWidget) over a scroll bar across the whole signal of
// its image, and a row of buttons: zoom out "-", zoom in "+", "Next
// failure", a status line with what the last jump found (or why there is
// no signal), and "Close". Not modal, of a fixed size; while it is open the
// editor has it follow the selection (TapeEditorGUI::updateDisplay). Its state
// and rules are the SignalViewModel's, which the buttons, the scroll bar, the
// wheel and the keys (see SignalPictureWidget) reach; this object is the
// window's user data.
class SignalWindow {
 public:
  static constexpr int defaultWidth = 900;
  static constexpr int defaultHeight = 430;

  // Builds the window; shows nothing. model is not owned and must outlive
  // the window.
  explicit SignalWindow(Tamrovex::SignalViewModel& model);
  // Hides and deletes the window.
  ~SignalWindow();
  // Brings the window in line with the model (title, picture, scroll bar,
  // status, the buttons dimmed without a signal) and shows it, raised.
  void show();
  // As show, for a window already shown; nothing while it is hidden.
  void update();
  // Until the window is first shown: it is to open to the right of other
  // (the main window), so that the list stays in sight where the screen
  // has room for both; else where the window system puts it.
  void placeBeside(const Fl_Window *other);

  Fl_Double_Window *window;
  SignalPictureWidget *picture;
  Fl_Scrollbar *scrollbar;
  Fl_Button *zoomOutButton;
  Fl_Button *zoomInButton;
  Fl_Button *nextFailureButton;
  Fl_Box *statusBox;

 private:
  static void cb_picture(Fl_Widget *w, void *userData);
  static void cb_scrollbar(Fl_Widget *w, void *userData);
  static void cb_zoomOut(Fl_Widget *w, void *userData);
  static void cb_zoomIn(Fl_Widget *w, void *userData);
  static void cb_nextFailure(Fl_Widget *w, void *userData);
  static void cb_close(Fl_Widget *w, void *userData);
  static SignalWindow& windowOf_(Fl_Widget *w);

  void createWindow_();
  void createButtons_(int y);
  void showScrollbar_();
  // Samples per scroll bar step: the bar counts in int.
  uint64_t scrollbarScale_() const;

  Tamrovex::SignalViewModel& model_;
  std::string title_;
  std::string status_;
  bool hasBeenShown_;

  SignalWindow(const SignalWindow&) = delete;
  SignalWindow& operator=(const SignalWindow&) = delete;
};

#endif  // TAMROVEX_TAPEEDIT_WINDOW_SIGNALWINDOW_HPP
