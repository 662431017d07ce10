// Arbitrary bytes through the compressor and back: decompression must give
// exactly the input.

#include "compress/Compressor.hpp"
#include "compress/Decompressor.hpp"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::vector<unsigned char> in(data, data + size);
  std::vector<unsigned char> packed;
  Tamrovex::compressData(packed, in.empty() ? nullptr : in.data(), in.size());
  if (in.empty() != packed.empty())
    std::abort();
  std::vector<unsigned char> out;
  Tamrovex::decompressData(out, packed.empty() ? nullptr : packed.data(),
                           packed.size());
  if (out != in)
    std::abort();
  return 0;
}
