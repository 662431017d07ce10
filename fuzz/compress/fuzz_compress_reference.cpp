// Arbitrary bytes through the compressor, with one worker and with four,
// and through its frozen reference (fuzz/compress/reference/): all three
// outputs must be the same bytes, and they must decode to the input.

#include "compress/Compressor.hpp"
#include "compress/Decompressor.hpp"
#include "fuzz/compress/reference/ReferenceCompressor.hpp"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const unsigned char *in = (size > 0 ? data : nullptr);
  std::vector<unsigned char> ref, one, four, back;
  TamrovexReference::referenceCompressData(ref, in, size);
  Tamrovex::compressData(one, in, size, 1);
  Tamrovex::compressData(four, in, size, 4);
  if (one != ref || four != ref)
    std::abort();
  Tamrovex::decompressData(back, one.empty() ? nullptr : one.data(),
                           one.size());
  if (back != std::vector<unsigned char>(data, data + size))
    std::abort();
  return 0;
}
