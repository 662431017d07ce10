#ifndef TAMROVEX_TOOL_TOOLPNGIMAGE_HPP
#define TAMROVEX_TOOL_TOOLPNGIMAGE_HPP

#include <cstdint>
#include <vector>

namespace Tamrovex {

  // The bytes of a PNG file (8-bit RGB, no alpha) of a raster of width x
  // height pixels, rows from the top, 3 bytes a pixel, encoded by libpng.
  // Throws std::runtime_error("cannot encode the PNG image: REASON") when
  // libpng refuses (a size it cannot hold, rgb too short, no memory).
  std::vector<unsigned char> toolEncodePng(int width, int height,
                                           const std::vector<uint8_t>& rgb);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLPNGIMAGE_HPP
