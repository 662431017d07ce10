// export_icon: writes one of the built-in 32 x 32 window icons as a PNG file
// for the desktop's icon theme, enlarged by a whole factor (each pixel
// becomes a square of pixels, so that the pixel drawing stays sharp).
//
// Usage: export_icon ICON SIZE OUTPUT.png
//   ICON  0 ... 3, as for setWindowIcon (0 the cassette, 1 the computer)
//   SIZE  32, 64, 96, ... (a multiple of 32, at most 512)
// Transparent pixels of the icon stay transparent. Needs no display. Exit
// status 0 written, 1 the file could not be written, 2 wrong arguments.

#include "gui/WindowLook.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

  const int iconSize = 32;
  const int maxSize = 512;

  struct RGBA {
    unsigned char c[4];
  };

  // One colour line of the icons' XPM data: "K c #RRGGBB" or "K c None"
  // (one character a pixel, as all the built-in icons are drawn).
  bool parseColour(const char *line, unsigned char& key, RGBA& colour)
  {
    std::string s(line);
    if (s.size() < 5 || s.compare(1, 3, " c ") != 0)
      return false;
    key = (unsigned char) s[0];
    std::string value = s.substr(4);
    if (value == "None") {
      colour = RGBA{ { 0, 0, 0, 0 } };
      return true;
    }
    if (value.size() != 7 || value[0] != '#'
        || value.find_first_not_of("0123456789abcdefABCDEF", 1)
               != std::string::npos)
      return false;
    unsigned long v = std::strtoul(value.c_str() + 1, nullptr, 16);
    colour = RGBA{ { (unsigned char) (v >> 16), (unsigned char) (v >> 8),
                     (unsigned char) v, 255 } };
    return true;
  }

  // The icon's pixels, each a square of factor x factor pixels, as RGBA
  // rows. The window toolkit reads the same data, but only with a display
  // open (it asks the X server for every colour), so it is read here.
  bool iconPixels(int iconNumber, int factor, std::vector<unsigned char>& rgba)
  {
    const char *const *xpm = Tamrovex::windowIconXpm(iconNumber);
    int w = 0, h = 0, colours = 0, charsPerPixel = 0;
    if (!xpm
        || std::sscanf(xpm[0], "%d %d %d %d", &w, &h, &colours, &charsPerPixel)
               != 4
        || w != iconSize || h != iconSize || charsPerPixel != 1 || colours < 1
        || colours > 256)
      return false;
    RGBA table[256];
    bool known[256] = {};
    for (int i = 1; i <= colours; i++) {
      unsigned char key = 0;
      RGBA c;
      if (!parseColour(xpm[i], key, c))
        return false;
      table[key] = c;
      known[key] = true;
    }
    int size = iconSize * factor;
    rgba.assign(size_t(size) * size * 4, 0);
    for (int y = 0; y < h; y++) {
      const char *row = xpm[1 + colours + y];
      if (std::strlen(row) != size_t(w))
        return false;
      for (int x = 0; x < w; x++) {
        unsigned char key = (unsigned char) row[x];
        if (!known[key])
          return false;
        for (int i = 0; i < factor * factor; i++) {
          size_t px = size_t(y * factor + i / factor) * size
                      + size_t(x * factor + i % factor);
          std::copy(table[key].c, table[key].c + 4, &rgba[px * 4]);
        }
      }
    }
    return true;
  }

  struct FileCloser {
    void operator()(std::FILE *f) const
    {
      std::fclose(f);
    }
  };

  bool writePNG(const std::string& path, int size,
                const std::vector<unsigned char>& rgba)
  {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f)
      return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                              nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
      png_destroy_write_struct(&png, nullptr);
      return false;
    }
    std::vector<png_const_bytep> rows(size);
    for (int y = 0; y < size; y++)
      rows[y] = &rgba[size_t(y) * size * 4];
    // libpng reports a failure by jumping back here
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      return false;
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_rows(png, const_cast<png_bytepp>(rows.data()), png_uint_32(size));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    bool written = std::ferror(f.get()) == 0;
    return std::fclose(f.release()) == 0 && written;
  }

  bool parseNumber(const char *s, int& value)
  {
    char *end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < 0 || v > maxSize)
      return false;
    value = int(v);
    return true;
  }

}  // namespace

int main(int argc, char **argv)
{
  int iconNumber = -1;
  int size = 0;
  if (argc != 4 || !parseNumber(argv[1], iconNumber)
      || !parseNumber(argv[2], size) || size < iconSize || size % iconSize != 0
      || !Tamrovex::windowIconXpm(iconNumber)) {
    std::fprintf(stderr,
                 "usage: export_icon ICON(0-3) SIZE(32, 64, ... %d) "
                 "OUTPUT.png\n",
                 maxSize);
    return 2;
  }
  std::vector<unsigned char> rgba;
  if (!iconPixels(iconNumber, size / iconSize, rgba)
      || !writePNG(argv[3], size, rgba)) {
    std::fprintf(stderr, "export_icon: '%s': cannot write the icon\n", argv[3]);
    std::remove(argv[3]);
    return 1;
  }
  return 0;
}
