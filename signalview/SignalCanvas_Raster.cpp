// The raster canvas of signal pictures.

#include "signalview/SignalCanvas_Raster.hpp"

#include <algorithm>
#include <cstdlib>

namespace Tamrovex {

  // Characters 32 ... 126: 13 rows of 6 bits, bit 5 the leftmost pixel.
  static const uint8_t fontGlyphs[95][SignalCanvas::textCellHeight] = {
#include "signalview/SignalFontGlyphs.inc"
  };

  // Draws by writing RGB bytes into one buffer, which starts out white and is sized from the base
  // class's width and height, already raised to 0 if negative. Rectangles, lines and text all end
  // in setPixel_, which drops pixels outside the canvas, so shapes may lie partly or wholly off
  // it. Later drawing replaces earlier drawing.
  SignalCanvas_Raster::SignalCanvas_Raster(int width_, int height_)
    : SignalCanvas(width_, height_),
      pixels(size_t(width) * size_t(height) * 3U, uint8_t(255))
  {
  }

  void SignalCanvas_Raster::fillRect(int x, int y, int w, int h, SignalColour c)
  {
    // Clipping before the loops keeps them short for huge rectangles: x = -3, w = 5 leaves columns
    // 0 and 1.
    int x0 = std::max(x, 0);
    int y0 = std::max(y, 0);
    // In 64 bits: a rectangle may reach far past the canvas.
    int x1 = int(std::min<int64_t>(int64_t(x) + w, width));
    int y1 = int(std::min<int64_t>(int64_t(y) + h, height));
    for (int j = y0; j < y1; j++) {
      for (int i = x0; i < x1; i++)
        setPixel_(i, j, c);
    }
  }

  void SignalCanvas_Raster::drawLine(int x0, int y0, int x1, int y1,
                                     SignalColour c)
  {
    // Upright and level lines become rectangles, clipped there; the + 1 includes both ends, so y 2
    // to 5 is 4 pixels high.
    if (x0 == x1) {
      fillRect(x0, std::min(y0, y1), 1, std::abs(y1 - y0) + 1, c);
      return;
    }
    if (y0 == y1) {
      fillRect(std::min(x0, x1), y0, std::abs(x1 - x0) + 1, 1, c);
      return;
    }
    // Bresenham's steps, in 64 bits against far-off ends.
    int64_t dx = std::abs(int64_t(x1) - x0);
    int64_t dy = -std::abs(int64_t(y1) - y0);
    int sx = (x0 < x1 ? 1 : -1);
    int sy = (y0 < y1 ? 1 : -1);
    int64_t err = dx + dy;
    int x = x0;
    int y = y0;
    // A step moves along at least one axis, so dx - dy (dy is negative) bounds their number.
    for (int64_t n = 0; n <= dx - dy; n++) {
      setPixel_(x, y, c);
      if (x == x1 && y == y1)
        break;
      // Both tests use the error from before the step, so x and y can move together: 0,0 to 3,1
      // sets 0,0, 1,0, 2,1 and 3,1.
      int64_t e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  }

  void SignalCanvas_Raster::drawText(int x, int y, const std::string& text,
                                     SignalColour c)
  {
    for (size_t k = 0; k < text.size(); k++) {
      unsigned ch = static_cast<unsigned char>(text[k]);
      if (ch < 32U || ch > 126U)
        ch = '?';
      const uint8_t *glyph = fontGlyphs[ch - 32U];
      int cx = x + int(k) * textCellWidth;
      // Further characters lie still more to the right; those left of the canvas are skipped pixel
      // by pixel instead.
      if (cx >= width)
        break;
      for (int row = 0; row < textCellHeight; row++) {
        for (int col = 0; col < textCellWidth; col++) {
          if ((glyph[row] >> (textCellWidth - 1 - col)) & 1U)
            setPixel_(cx + col, y + row, c);
        }
      }
    }
  }

  SignalColour SignalCanvas_Raster::getPixel(int x, int y) const
  {
    const uint8_t *p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3U];
    return SignalColour{ p[0], p[1], p[2] };
  }

  const std::vector<uint8_t>& SignalCanvas_Raster::getPixels() const
  {
    return pixels;
  }

}  // namespace Tamrovex
