// Arbitrary bytes as a compressed stream: decoding either succeeds or throws
// one of the two decoder messages; it never reads outside the input.

#include "compress/Decompressor.hpp"
#include "common/Exception.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  // Exactly the input, in its own allocation, so that any read past the end
  // is caught by the address sanitizer.
  std::vector<unsigned char> in(data, data + size);
  std::vector<unsigned char> out;
  try {
    Tamrovex::decompressData(out, in.empty() ? nullptr : in.data(), in.size());
    if (size == 0 && !out.empty())
      std::abort();
  }
  catch (Tamrovex::Exception& e) {
    if (std::strcmp(e.what(), "unexpected end of compressed data") != 0 &&
        std::strcmp(e.what(), "error in compressed data") != 0) {
      std::abort();
    }
  }
  if (out.size() > 67108864 + 65536)
    std::abort();
  return 0;
}
