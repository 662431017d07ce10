#ifndef TAMROVEX_FUZZ_COMPRESS_DECODERDIFFERENTIAL_HPP
#define TAMROVEX_FUZZ_COMPRESS_DECODERDIFFERENTIAL_HPP

// The library decoder against the reference copy of the decoder
// (ReferenceDecompressor.hpp), shared by the differential test and the
// differential fuzz target: both decode the same bytes, and their results
// must agree in everything a caller can see.

#include "compress/Decompressor.hpp"
#include "common/Exception.hpp"
#include "fuzz/compress/ReferenceDecompressor.hpp"

#include <string>
#include <vector>

namespace DecoderDifferential {

  typedef std::vector<unsigned char> Bytes;

  // What a caller sees of one decoding: the exception message ("" when it
  // succeeded), the output (the partial output on a fault) and the capacity
  // reserved for it.
  struct Result {
    std::string message;
    Bytes out;
    size_t capacity = 0;
    bool operator==(const Result& r) const
    {
      return message == r.message && out == r.out && capacity == r.capacity;
    }
  };

  template <typename Decode>
  Result decodeWith(Decode decode, const Bytes& in)
  {
    Result r;
    try {
      decode(r.out, in.empty() ? nullptr : in.data(), in.size());
    }
    catch (Tamrovex::Exception& e) {
      r.message = e.what();
    }
    r.capacity = r.out.capacity();
    return r;
  }

  inline Result libraryResult(const Bytes& in)
  {
    return decodeWith([](Bytes& out, const unsigned char *p, size_t n) {
                        Tamrovex::decompressData(out, p, n);
                      }, in);
  }

  inline Result referenceResult(const Bytes& in)
  {
    return decodeWith([](Bytes& out, const unsigned char *p, size_t n) {
                        TamrovexReference::referenceDecompressData(out, p, n);
                      }, in);
  }

  // Sets byte 0 to the check byte that makes bytes 1 ... end a valid stream,
  // so that a damaged copy reaches the decoder proper instead of failing the
  // check. Nothing to do for an empty stream.
  inline void setCheckByte(Bytes& s)
  {
    if (s.empty())
      return;
    unsigned int a = 0xFF;
    for (size_t i = s.size(); i-- > 1; ) {
      a = (a ^ s[i]) & 0xFF;
      a = (((a << 1) | (a >> 7)) - 0x54) & 0xFF;
    }
    s[0] = (unsigned char) (a ^ 0x6A);
  }

}       // namespace DecoderDifferential

#endif  // TAMROVEX_FUZZ_COMPRESS_DECODERDIFFERENTIAL_HPP
