#ifndef TAMROVEX_SIGNALVIEW_SIGNALCANVAS_RASTER_HPP
#define TAMROVEX_SIGNALVIEW_SIGNALCANVAS_RASTER_HPP

#include "signalview/SignalCanvas.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tamrovex {

  // A raster of 8-bit RGB pixels in memory, row after row from the top,
  // 3 bytes a pixel; white at first. Text is set in the X11 misc-fixed
  // 6x13 font. A canvas of zero width or height holds no pixels.
  class SignalCanvas_Raster : public SignalCanvas {
   public:
    SignalCanvas_Raster(int width, int height);
    void fillRect(int x, int y, int w, int h, SignalColour c) override;
    void drawLine(int x0, int y0, int x1, int y1, SignalColour c) override;
    void drawText(int x, int y, const std::string& text,
                  SignalColour c) override;
    // The pixel at x, y (inside the canvas).
    SignalColour getPixel(int x, int y) const;
    const std::vector<uint8_t>& getPixels() const;

   private:
    inline void setPixel_(int x, int y, SignalColour c)
    {
      if (x < 0 || y < 0 || x >= width || y >= height)
        return;
      uint8_t *p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3U];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
    std::vector<uint8_t> pixels;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_SIGNALVIEW_SIGNALCANVAS_RASTER_HPP
