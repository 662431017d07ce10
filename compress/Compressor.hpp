#ifndef TAMROVEX_COMPRESS_COMPRESSOR_HPP
#define TAMROVEX_COMPRESS_COMPRESSOR_HPP

// Whole-buffer compression into the stream described in
// doc/compressed-stream.md; Tamrovex::decompressData reads it back.

#include <cstddef>
#include <vector>

namespace Tamrovex {

  // Clears 'out', then compresses the n bytes at 'in' into it. A null 'in' or
  // n = 0 gives empty output (the empty stream). Up to four worker threads
  // share the work; the output is the same whatever their number or timing.
  // Throws Exception "error compressing data" when a worker fails; other
  // exceptions (std::bad_alloc) pass through. 'out' is empty after any
  // exception.
  void compressData(std::vector<unsigned char>& out, const unsigned char *in,
                    size_t n);

  // The same with at most 'maxWorkers' (1 ... 4) worker threads; the
  // output does not depend on it.
  void compressData(std::vector<unsigned char>& out, const unsigned char *in,
                    size_t n, size_t maxWorkers);

}  // namespace Tamrovex

#endif  // TAMROVEX_COMPRESS_COMPRESSOR_HPP
