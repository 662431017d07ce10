#ifndef TAMROVEX_FUZZ_COMPRESS_REFERENCE_REFERENCECOMPRESSOR_HPP
#define TAMROVEX_FUZZ_COMPRESS_REFERENCE_REFERENCECOMPRESSOR_HPP

// Frozen reference of the compression driver, compress/Compressor.cpp at
// commit c6cedbb, over the frozen block compressor beside it. It compresses
// the groups one after another with one Compressor_M2, as a single worker
// of that driver does; that driver's output does not depend on the number
// of workers, so this gives the same bytes. Part of no library of the
// programs: the oracle of tests/compress/test_reference_compressor.cpp and
// fuzz/compress/fuzz_compress_reference.cpp.

#include <cstddef>
#include <vector>

namespace TamrovexReference {

  // Clears 'out', then compresses the n bytes at 'in' into it; a null 'in'
  // or n = 0 gives the empty stream. Exceptions of the block compressor
  // pass through.
  void referenceCompressData(std::vector<unsigned char>& out,
                             const unsigned char *in, size_t n);

}  // namespace TamrovexReference

#endif  // TAMROVEX_FUZZ_COMPRESS_REFERENCE_REFERENCECOMPRESSOR_HPP
