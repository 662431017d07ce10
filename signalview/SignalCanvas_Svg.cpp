// The SVG canvas of signal pictures.

#include "signalview/SignalCanvas_Svg.hpp"

#include <cstdio>

namespace Tamrovex {

  // Collects the drawing as SVG elements in one string, in the order of the calls, so that later
  // shapes cover earlier ones. Coordinates go in as given, without clipping. The head and the
  // closing tag are added only in the copy that getDocument returns, so drawing may go on
  // afterwards and the document can be asked for again.
  static std::string hexColour(SignalColour c)
  {
    char buf[8];
    std::snprintf(buf, sizeof(buf), "#%02x%02x%02x", unsigned(c.r),
                  unsigned(c.g), unsigned(c.b));
    return buf;
  }

  // Works byte by byte, so a character of two bytes in UTF-8 becomes two question marks, which
  // agrees with the width that textWidth counts.
  static std::string escapedText(const std::string& text)
  {
    std::string s;
    for (char ch : text) {
      unsigned u = static_cast<unsigned char>(ch);
      if (ch == '&')
        s += "&amp;";
      else if (ch == '<')
        s += "&lt;";
      else if (ch == '>')
        s += "&gt;";
      else if (ch == '"')
        s += "&quot;";
      else if (u < 32U || u > 126U)
        s += '?';  // as the raster shows it; no byte that XML forbids
      else
        s += ch;
    }
    return s;
  }

  SignalCanvas_Svg::SignalCanvas_Svg(int width_, int height_)
    : SignalCanvas(width_, height_)
  {
  }

  void SignalCanvas_Svg::fillRect(int x, int y, int w, int h, SignalColour c)
  {
    // SVG does not allow a negative width or height, and the raster draws nothing for such sizes
    // either.
    if (w <= 0 || h <= 0)
      return;
    char buf[128];
    std::snprintf(buf, sizeof(buf),
                  "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" "
                  "fill=\"%s\"/>\n",
                  x, y, w, h, hexColour(c).c_str());
    body += buf;
  }

  void SignalCanvas_Svg::drawLine(int x0, int y0, int x1, int y1,
                                  SignalColour c)
  {
    // Through the pixel centres, as the raster sets them.
    char buf[160];
    // The .5 is joined to the whole number as text: x = 3 gives 3.5, and the default stroke width
    // of 1 then covers 3 to 4, one pixel column.
    std::snprintf(buf, sizeof(buf),
                  "<line x1=\"%d.5\" y1=\"%d.5\" x2=\"%d.5\" y2=\"%d.5\" "
                  "stroke=\"%s\"/>\n",
                  x0, y0, x1, y1, hexColour(c).c_str());
    body += buf;
  }

  void SignalCanvas_Svg::drawText(int x, int y, const std::string& text,
                                  SignalColour c)
  {
    // The baseline 11 pixels into the cell, as in the raster's font.
    char buf[96];
    std::snprintf(buf, sizeof(buf), "<text x=\"%d\" y=\"%d\" fill=\"%s\">", x,
                  y + 11, hexColour(c).c_str());
    // The text is joined as a string because its length has no limit, while buf only has to hold
    // the opening tag.
    body += buf + escapedText(text) + "</text>\n";
  }

  std::string SignalCanvas_Svg::getDocument() const
  {
    char head[320];
    // The white rectangle comes before the body, so it lies under all the drawing.
    std::snprintf(head, sizeof(head),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" "
                  "width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
                  "font-family=\"monospace\" font-size=\"10\">\n"
                  "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n",
                  width, height, width, height, width, height);
    return head + body + "</svg>\n";
  }

}  // namespace Tamrovex
