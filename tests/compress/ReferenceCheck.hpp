#ifndef TAMROVEX_TESTS_COMPRESS_REFERENCECHECK_HPP
#define TAMROVEX_TESTS_COMPRESS_REFERENCECHECK_HPP

// The compressor against its frozen reference (fuzz/compress/reference/):
// the output with one worker and with four must be the reference's bytes
// exactly, and must decode to the input.

#include "compress/Compressor.hpp"
#include "compress/Decompressor.hpp"
#include "fuzz/compress/reference/ReferenceCompressor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ReferenceCheck {

  typedef std::vector<unsigned char> Bytes;

  inline Bytes libraryOutput(const Bytes& in, size_t maxWorkers)
  {
    Bytes out;
    Tamrovex::compressData(out, in.empty() ? nullptr : in.data(), in.size(),
                           maxWorkers);
    return out;
  }

  // Index of the first byte where a and b differ (the shorter size if one
  // is a prefix of the other).
  inline size_t firstDifference(const Bytes& a, const Bytes& b)
  {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
      i++;
    return i;
  }

  inline void expectSameAsReference(const Bytes& in, const std::string& what)
  {
    Bytes ref;
    TamrovexReference::referenceCompressData(
        ref, in.empty() ? nullptr : in.data(), in.size());
    for (size_t workers : { size_t(1), size_t(4) }) {
      Bytes out = libraryOutput(in, workers);
      EXPECT_TRUE(out == ref)
          << what << ", " << workers << " worker(s): " << out.size()
          << " bytes against the reference's " << ref.size()
          << ", first difference at byte " << firstDifference(out, ref);
      Bytes back;
      Tamrovex::decompressData(back, out.data(), out.size());
      EXPECT_TRUE(back == in) << what << ": does not decode to the input";
    }
  }

}  // namespace ReferenceCheck

#endif  // TAMROVEX_TESTS_COMPRESS_REFERENCECHECK_HPP
