// Makes signalview/SignalFontGlyphs.inc: the printable ASCII characters of
// the X11 misc-fixed 6x13 font (public domain, Debian's xfonts-base) as 13
// rows of 6 bits each, for the signal pictures' labels. Run by hand when
// the glyphs are to change; the build uses the committed file:
//   g++ -O1 -o /tmp/make_signal_font scripts/make_signal_font.cpp \
//       $(pkg-config --cflags --libs freetype2)
//   /tmp/make_signal_font /usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz \
//       > signalview/SignalFontGlyphs.inc

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

int main(int argc, char **argv)
{
  const int cellW = 6;
  const int cellH = 13;
  const int ascent = 11;  // rows above the baseline in a cell
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_signal_font FONT.pcf.gz\n");
    return 2;
  }
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, argv[1], 0, &face) != 0
      || FT_Set_Pixel_Sizes(face, 0, cellH) != 0) {
    std::fprintf(stderr, "make_signal_font: cannot read %s\n", argv[1]);
    return 1;
  }
  std::printf("// Made by scripts/make_signal_font.cpp from the X11 misc-fixed "
              "6x13 font\n// (public domain): characters 32 ... 126, 13 rows "
              "each, bit 5 the leftmost\n// pixel.\n");
  for (int c = 32; c <= 126; c++) {
    unsigned rows[cellH] = { 0 };
    if (FT_Load_Char(face, FT_ULong(c),
                     FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO)
        != 0) {
      std::fprintf(stderr, "make_signal_font: no glyph %d\n", c);
      return 1;
    }
    FT_GlyphSlot g = face->glyph;
    for (unsigned y = 0; y < g->bitmap.rows; y++) {
      int row = ascent - g->bitmap_top + int(y);
      for (unsigned x = 0; x < g->bitmap.width; x++) {
        int col = g->bitmap_left + int(x);
        const unsigned char *line = g->bitmap.buffer + y * g->bitmap.pitch;
        bool on = (line[x / 8] >> (7 - x % 8)) & 1;
        if (on && row >= 0 && row < cellH && col >= 0 && col < cellW)
          rows[row] |= 1U << (cellW - 1 - col);
      }
    }
    std::printf("  {");
    for (int r = 0; r < cellH; r++)
      std::printf(" 0x%02X%s", rows[r], r + 1 < cellH ? "," : "");
    std::printf(" },  // '%s%c'\n", (c == '\\' || c == '\'') ? "\\" : "", c);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return 0;
}
