#ifndef TAMROVEX_SIGNALVIEW_SIGNALCANVAS_SVG_HPP
#define TAMROVEX_SIGNALVIEW_SIGNALCANVAS_SVG_HPP

#include "signalview/SignalCanvas.hpp"

#include <string>

namespace Tamrovex {

  // An SVG 1.1 document of width x height pixels on a white ground: each
  // call adds an element (rectangles, lines, text in a monospace font of the
  // same cell size as the raster's). Text is escaped for XML.
  class SignalCanvas_Svg : public SignalCanvas {
   public:
    SignalCanvas_Svg(int width, int height);
    void fillRect(int x, int y, int w, int h, SignalColour c) override;
    void drawLine(int x0, int y0, int x1, int y1, SignalColour c) override;
    void drawText(int x, int y, const std::string& text,
                  SignalColour c) override;
    // The whole document, closed.
    std::string getDocument() const;

   private:
    std::string body;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_SIGNALVIEW_SIGNALCANVAS_SVG_HPP
