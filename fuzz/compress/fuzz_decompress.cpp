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
  // Random bytes almost never pass the check byte; an even first byte is
  // replaced by the one that makes the rest a valid stream, so that the
  // decoder itself is exercised, while odd ones keep testing the check.
  if (size > 0 && (in[0] & 1) == 0) {
    unsigned int a = 0xFF;
    for (size_t i = size; i-- > 1;) {
      a = (a ^ in[i]) & 0xFF;
      a = (((a << 1) | (a >> 7)) - 0x54) & 0xFF;
    }
    in[0] = (unsigned char) (a ^ 0x6A);
  }
  std::vector<unsigned char> out;
  try {
    Tamrovex::decompressData(out, in.empty() ? nullptr : in.data(), in.size());
    if (size == 0 && !out.empty())
      std::abort();
  }
  catch (Tamrovex::Exception& e) {
    if (std::strcmp(e.what(), "unexpected end of compressed data") != 0
        && std::strcmp(e.what(), "error in compressed data") != 0) {
      std::abort();
    }
  }
  if (out.size() > 67108864 + 65536)
    std::abort();
  return 0;
}
