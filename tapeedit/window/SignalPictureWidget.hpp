#ifndef TAMROVEX_TAPEEDIT_WINDOW_SIGNALPICTUREWIDGET_HPP
#define TAMROVEX_TAPEEDIT_WINDOW_SIGNALPICTUREWIDGET_HPP

#include "tapeedit/SignalViewModel.hpp"

#include <FL/Fl_Widget.H>

// The picture of the "Signal" window: the view of a SignalViewModel drawn
// by SignalPicture into a raster canvas of the widget's size and put on the
// screen as it is, so that the window shows what `tamrovex-tool tape plot`
// writes. Without a signal it shows the model's reason in its middle.
//
// It turns the wheel and keys into the model's commands, and after each
// command that changed the view it redraws and runs its callback (so that
// the window brings its scroll bar and status up to date):
//   wheel up / down        zoom in / out about the column under the mouse
//   + or =, -              zoom in, out about the middle
//   Left, Right            scroll by a quarter of the view
//   Page Up, Page Down     scroll by a whole view
//   Home, End              the signal's start, its end
//   n, F3                  the next failure
// Keys reach it also while another widget of the window has the focus.
class SignalPictureWidget : public Fl_Widget {
 public:
  // model is not owned and must outlive the widget.
  SignalPictureWidget(int x, int y, int w, int h,
                      Tamrovex::SignalViewModel& model);
  void draw() override;
  int handle(int event) override;

 private:
  // The model's command for a key; false when the key is not one of them
  // or the command changed nothing.
  bool runKey_(int key);
  // The wheel's zoom about the lane column under the mouse.
  bool runWheel_();
  void changed_();

  Tamrovex::SignalViewModel& model_;
};

#endif  // TAMROVEX_TAPEEDIT_WINDOW_SIGNALPICTUREWIDGET_HPP
