// What a signal picture is drawn on.

#include "signalview/SignalCanvas.hpp"

namespace Tamrovex {

  // Holds the size shared by the canvases, a negative width or height taken as 0, and measures
  // text by its bytes: 4 characters take 4 * 6 = 24 pixels.
  SignalCanvas::SignalCanvas(int width_, int height_)
    : width(width_ > 0 ? width_ : 0),
      height(height_ > 0 ? height_ : 0)
  {
  }

  SignalCanvas::~SignalCanvas()
  {
  }

  int SignalCanvas::getWidth() const
  {
    return width;
  }

  int SignalCanvas::getHeight() const
  {
    return height;
  }

  int SignalCanvas::textWidth(const std::string& text)
  {
    return int(text.size()) * textCellWidth;
  }

}  // namespace Tamrovex
