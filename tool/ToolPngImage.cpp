// PNG files of the tool's pictures, through libpng's simplified API, which
// encodes into memory: the bytes then go out through ToolOutputFile like any
// other output.

#include "tool/ToolPngImage.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

#include <png.h>

namespace Tamrovex {

  static const char *const encodeFailure = "cannot encode the PNG image";

  std::vector<unsigned char> toolEncodePng(int width, int height,
                                           const std::vector<uint8_t>& rgb)
  {
    if (width <= 0 || height <= 0
        || rgb.size() / 3U / size_t(width) < size_t(height)) {
      throw std::runtime_error(std::string(encodeFailure)
                               + ": no pixels of that size");
    }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    png_int_32 rowStride = png_int_32(width) * 3;
    // The first call finds the size, the second writes.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(),
                                   rowStride, nullptr)) {
      std::string reason(image.message);
      png_image_free(&image);
      throw std::runtime_error(std::string(encodeFailure) + ": " + reason);
    }
    std::vector<unsigned char> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(),
                                   rowStride, nullptr)) {
      std::string reason(image.message);
      png_image_free(&image);
      throw std::runtime_error(std::string(encodeFailure) + ": " + reason);
    }
    bytes.resize(size);
    return bytes;
  }

}  // namespace Tamrovex
