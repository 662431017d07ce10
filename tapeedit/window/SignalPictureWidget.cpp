/*
 * Draws the model's current view into the widget and turns wheel and key events into model
 * commands. handle() passes an event to runWheel_ or runKey_, and a true result leads to
 * changed_(), which redraws and tells the owner through the callback. No view state is kept here:
 * draw() asks the model for the record and the view again each time.
 */
#include "tapeedit/window/SignalPictureWidget.hpp"

#include "signalview/SignalCanvas_Raster.hpp"
#include "signalview/SignalPicture.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstdint>

namespace {

  // Scroll steps, in views.
  const double arrowScrollViews = 0.25;
  const double pageScrollViews = 1.0;

}  // namespace

SignalPictureWidget::SignalPictureWidget(int x, int y, int w, int h,
                                         Tamrovex::SignalViewModel& model)
  : Fl_Widget(x, y, w, h),
    model_(model)
{
  box(FL_NO_BOX);
}

void SignalPictureWidget::draw()
{
  using namespace Tamrovex;
  const SignalRecord *record = model_.getRecord();
  if (!record) {
    fl_color(FL_WHITE);
    fl_rectf(x(), y(), w(), h());
    fl_color(FL_BLACK);
    fl_font(FL_HELVETICA, 13);
    fl_draw(model_.getNoSignalText().c_str(), x() + 10, y(), w() - 20, h(),
            Fl_Align(FL_ALIGN_CENTER | FL_ALIGN_WRAP), nullptr, 0);
    return;
  }
  SignalCanvas_Raster canvas(w(), h());
  SignalPicture picture(*record, model_.getView(), w(), h());
  picture.draw(canvas, model_.getPictureTitle());
  fl_draw_image(canvas.getPixels().data(), x(), y(), w(), h(), 3, 0);
}

int SignalPictureWidget::handle(int event)
{
  switch (event) {
  case FL_PUSH:
    // clicked: the keys come here first from now on
    take_focus();
    return 1;
  case FL_FOCUS:
  case FL_UNFOCUS:
    return 1;
  case FL_MOUSEWHEEL:
    if (runWheel_())
      changed_();
    return 1;
  case FL_KEYBOARD:
  case FL_SHORTCUT:
    // Returning 0 leaves the key unused, so FLTK can offer it to other widgets. This also happens
    // when a command reports that nothing changed.
    if (!runKey_(Fl::event_key()))
      return 0;
    changed_();
    return 1;
  default:
    return Fl_Widget::handle(event);
  }
}

bool SignalPictureWidget::runKey_(int key)
{
  const char *text = Fl::event_text();
  char c = (text && text[0] && !text[1] ? text[0] : '\0');
  if (c == '+' || c == '=')
    return model_.zoomIn();
  if (c == '-')
    return model_.zoomOut();
  // A status text counts as a result even if the view stayed, so that changed_() runs and the
  // owner can show the text.
  if (c == 'n' || key == FL_F + 3)
    return model_.nextFailure() || !model_.getStatusText().empty();
  switch (key) {
  case FL_Left:
    return model_.scrollBy(-arrowScrollViews);
  case FL_Right:
    return model_.scrollBy(arrowScrollViews);
  case FL_Page_Up:
    return model_.scrollBy(-pageScrollViews);
  case FL_Page_Down:
    return model_.scrollBy(pageScrollViews);
  case FL_Home:
    return model_.scrollTo(0U);
  case FL_End:
    return model_.scrollTo(UINT64_MAX);
  default:
    return false;
  }
}

bool SignalPictureWidget::runWheel_()
{
  int dy = Fl::event_dy();
  if (dy == 0)
    return false;
  Tamrovex::SignalPictureLayout layout(w(), h());
  // The anchor is the mouse column as a fraction of the lane's width: 200 pixels into a lane 800
  // wide gives 0.25. Beside the lane it falls below 0 or above 1. The divisor 1 avoids a division
  // by zero in a very narrow widget.
  double anchor = double(Fl::event_x() - x() - layout.laneLeft)
                  / double(layout.laneWidth() > 0 ? layout.laneWidth() : 1);
  return (dy < 0 ? model_.zoomIn(anchor) : model_.zoomOut(anchor));
}

void SignalPictureWidget::changed_()
{
  redraw();
  do_callback();
}
