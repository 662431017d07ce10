#ifndef TAMROVEX_SIGNALVIEW_SIGNALCANVAS_HPP
#define TAMROVEX_SIGNALVIEW_SIGNALCANVAS_HPP

#include <cstdint>
#include <string>

namespace Tamrovex {

  struct SignalColour {
    uint8_t r;
    uint8_t g;
    uint8_t b;
    bool operator==(const SignalColour& o) const
    {
      return r == o.r && g == o.g && b == o.b;
    }
  };

  // What a signal picture is drawn on: a raster in memory
  // (SignalCanvas_Raster) or an SVG document (SignalCanvas_Svg). Pixel
  // coordinates, x to the right and y down from the top left corner; what
  // lies outside the canvas is cut off. Text is set in one fixed-width font
  // of textCellWidth x textCellHeight pixels a character (printable ASCII;
  // anything else shows as '?').
  class SignalCanvas {
   public:
    static constexpr int textCellWidth = 6;
    static constexpr int textCellHeight = 13;

    SignalCanvas(int width, int height);
    virtual ~SignalCanvas();
    int getWidth() const;
    int getHeight() const;
    // Pixels [x, x + w) x [y, y + h); nothing for w or h <= 0.
    virtual void fillRect(int x, int y, int w, int h, SignalColour c) = 0;
    // One pixel wide, both ends included.
    virtual void drawLine(int x0, int y0, int x1, int y1, SignalColour c) = 0;
    // The text with the top left corner of its first cell at x, y.
    virtual void drawText(int x, int y, const std::string& text,
                          SignalColour c) = 0;
    static int textWidth(const std::string& text);

   protected:
    int width;
    int height;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_SIGNALVIEW_SIGNALCANVAS_HPP
