/*
 * Lays out a fixed-size window with a signal picture, a scroll bar, buttons and a status line, and
 * keeps them in step with a SignalViewModel. The buttons and the scroll bar call the model from
 * their callbacks, which find the SignalWindow through the window's user data; the picture's
 * callback only asks for an update. update() is the way back: it reads title, status, view and
 * signal length from the model and redraws.
 */
#include "tapeedit/window/SignalWindow.hpp"

#include "tapeedit/window/SignalPictureWidget.hpp"

#include "gui/WindowLook.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scrollbar.H>

#include <climits>

namespace {

  const int margin = 10;
  const int scrollbarHeight = 16;
  const int buttonHeight = 25;
  // Label colours of the view's buttons with and without a signal.
  const Fl_Color disabledLabelColor = Fl_Color(52);
  const Fl_Color enabledLabelColor = Fl_Color(54);

  Fl_Button *makeButton(int x, int y, int w, const char *label,
                        const char *tooltip, Fl_Callback *cb)
  {
    // A new widget joins the FLTK group that is open at the time, so this must run before
    // createWindow_ calls end().
    Fl_Button *b = new Fl_Button(x, y, w, buttonHeight, label);
    b->selection_color(Fl_Color(50));
    b->tooltip(tooltip);
    b->callback(cb);
    // the picture keeps the keyboard focus for its keys
    b->clear_visible_focus();
    return b;
  }

  void setEnabled(Fl_Widget *w, bool isEnabled)
  {
    if (isEnabled) {
      w->activate();
      w->labelcolor(enabledLabelColor);
    }
    else {
      w->deactivate();
      w->labelcolor(disabledLabelColor);
    }
  }

}  // namespace

SignalWindow::SignalWindow(Tamrovex::SignalViewModel& model)
  : window(nullptr),
    picture(nullptr),
    scrollbar(nullptr),
    zoomOutButton(nullptr),
    zoomInButton(nullptr),
    nextFailureButton(nullptr),
    statusBox(nullptr),
    model_(model),
    hasBeenShown_(false)
{
  createWindow_();
}

// Deleting the window deletes its child widgets too. The strings that its labels point into are
// members, which go only after this body has run.
SignalWindow::~SignalWindow()
{
  window->hide();
  delete window;
}

void SignalWindow::createWindow_()
{
  const int w = defaultWidth;
  const int h = defaultHeight;
  window = new Fl_Double_Window(w, h, "Signal");
  window->color(Fl_Color(48));
  window->user_data(this);
  window->callback(&cb_close);
  // Laid out from the bottom up: with a height of 430 the buttons start at 395, the scroll bar at
  // 373, and the picture gets the 359 pixels from 10 to 369.
  int buttonsY = h - margin - buttonHeight;
  int scrollY = buttonsY - 6 - scrollbarHeight;
  picture = new SignalPictureWidget(margin, margin, w - 2 * margin,
                                    scrollY - 4 - margin, model_);
  picture->callback(&cb_picture);
  scrollbar =
      new Fl_Scrollbar(margin, scrollY, w - 2 * margin, scrollbarHeight);
  scrollbar->type(FL_HORIZONTAL);
  scrollbar->tooltip("The whole signal of the image; the slider is the "
                     "stretch in view");
  scrollbar->callback(&cb_scrollbar);
  scrollbar->clear_visible_focus();
  createButtons_(buttonsY);
  window->end();
}

void SignalWindow::createButtons_(int y)
{
  zoomOutButton = makeButton(margin, y, 30, "-",
                             "Zoom out (key -, mouse wheel down)", &cb_zoomOut);
  zoomInButton = makeButton(margin + 35, y, 30, "+",
                            "Zoom in (key +, mouse wheel up)", &cb_zoomIn);
  nextFailureButton = makeButton(
      margin + 75, y, 100, "Next failure",
      "Show the next place where a chunk failed or leader tone gave no "
      "chunk (key n or F3)",
      &cb_nextFailure);
  statusBox = new Fl_Box(margin + 185, y, defaultWidth - 2 * margin - 265,
                         buttonHeight);
  statusBox->align(Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP));
  Fl_Button *close = makeButton(defaultWidth - margin - 70, y, 70, "Close",
                                "Close this window", &cb_close);
  for (Fl_Widget *b : { static_cast<Fl_Widget *>(zoomOutButton),
                        static_cast<Fl_Widget *>(zoomInButton),
                        static_cast<Fl_Widget *>(nextFailureButton),
                        static_cast<Fl_Widget *>(statusBox),
                        static_cast<Fl_Widget *>(close) }) {
    b->labelsize(13);
  }
}

// With the other window at x = 100 and 360 wide, this one would reach from 470 to 1370: it is
// moved there on a screen 1920 wide and left alone on one 1280 wide.
void SignalWindow::placeBeside(const Fl_Window *other)
{
  if (hasBeenShown_ || !other)
    return;
  int x = other->x() + other->w() + margin;
  if (x + window->w() <= Fl::w())
    window->position(x, other->y());
}

void SignalWindow::show()
{
  hasBeenShown_ = true;
  // Shown first, because update() does nothing for a hidden window.
  window->show();
  update();
  picture->take_focus();
}

void SignalWindow::update()
{
  if (!window->shown())
    return;
  // label() keeps only the pointer, so the text has to stay in title_, as the status line's does
  // in status_.
  if (title_ != model_.getWindowTitle()) {
    title_ = model_.getWindowTitle();
    window->label(title_.c_str());
  }
  bool hasSignal = model_.hasSignal();
  // the no-signal text can name a file: shown as it is, '@' included
  status_ = Tamrovex::literalLabelText(hasSignal ? model_.getStatusText()
                                                 : model_.getNoSignalText());
  statusBox->label(status_.c_str());
  for (Fl_Widget *w : { static_cast<Fl_Widget *>(zoomOutButton),
                        static_cast<Fl_Widget *>(zoomInButton),
                        static_cast<Fl_Widget *>(nextFailureButton),
                        static_cast<Fl_Widget *>(scrollbar) }) {
    setEnabled(w, hasSignal);
  }
  showScrollbar_();
  window->redraw();
}

// Puts the signal and the view on the bar in steps of scrollbarScale_() samples; a length that
// rounds down to 0 steps is raised to 1.
void SignalWindow::showScrollbar_()
{
  uint64_t scale = scrollbarScale_();
  const Tamrovex::SignalStretch& v = model_.getView();
  int total = int(model_.getSignalEnd() / scale);
  int length = int((v.end - v.first) / scale);
  scrollbar->value(int(v.first / scale), length > 0 ? length : 1, 0,
                   total > 0 ? total : 1);
  // a step of the arrows: a quarter of the view
  scrollbar->linesize(length / 4 > 0 ? length / 4 : 1);
}

uint64_t SignalWindow::scrollbarScale_() const
{
  uint64_t end = model_.getSignalEnd();
  uint64_t limit = uint64_t(INT_MAX / 2);
  // An end of 3000000000 is over the limit of 1073741823, so the scale is 2 + 1 = 3 and the bar
  // counts to 1000000000. Adding 1 after the rounded-down division keeps the count within the
  // limit.
  return (end > limit ? end / limit + 1U : 1U);
}

SignalWindow& SignalWindow::windowOf_(Fl_Widget *w)
{
  // The close box passes the window itself, whose window() is null as it has no parent; the other
  // callbacks pass a child widget.
  Fl_Window *win = w->as_window();
  if (!win)
    win = w->window();
  return *(static_cast<SignalWindow *>(win->user_data()));
}

// -------------------------------------------------------------- callbacks

void SignalWindow::cb_picture(Fl_Widget *w, void *)
{
  windowOf_(w).update();
}

void SignalWindow::cb_scrollbar(Fl_Widget *w, void *)
{
  SignalWindow& sw = windowOf_(w);
  // Undoes the division in showScrollbar_: at a scale of 3, step 100 is sample 300.
  uint64_t first = uint64_t(sw.scrollbar->value()) * sw.scrollbarScale_();
  if (sw.model_.scrollTo(first))
    sw.update();
}

void SignalWindow::cb_zoomOut(Fl_Widget *w, void *)
{
  SignalWindow& sw = windowOf_(w);
  if (sw.model_.zoomOut())
    sw.update();
}

void SignalWindow::cb_zoomIn(Fl_Widget *w, void *)
{
  SignalWindow& sw = windowOf_(w);
  if (sw.model_.zoomIn())
    sw.update();
}

void SignalWindow::cb_nextFailure(Fl_Widget *w, void *)
{
  // the status says what was found, also when the view stays
  SignalWindow& sw = windowOf_(w);
  sw.model_.nextFailure();
  sw.update();
}

void SignalWindow::cb_close(Fl_Widget *w, void *)
{
  // Only hides: the widgets stay for the next show().
  windowOf_(w).window->hide();
}
