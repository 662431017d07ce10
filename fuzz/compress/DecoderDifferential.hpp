#ifndef TAMROVEX_FUZZ_COMPRESS_DECODERDIFFERENTIAL_HPP
#define TAMROVEX_FUZZ_COMPRESS_DECODERDIFFERENTIAL_HPP

// The library decoder against the reference copy of the decoder
// (ReferenceDecompressor.hpp), shared by the differential test and the
// differential fuzz target: both decode the same bytes, and their results
// must agree in everything a caller can see.

#include "compress/Decompressor.hpp"
#include "common/Exception.hpp"
#include "fuzz/compress/ReferenceDecompressor.hpp"

#include <cstring>
#include <new>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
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

  // Decodes the n bytes at p (null for none) with 'decode'.
  template <typename Decode>
  Result decodeWith(Decode decode, const unsigned char *p, size_t n)
  {
    Result r;
    try {
      decode(r.out, p, n);
    }
    catch (Tamrovex::Exception& e) {
      r.message = e.what();
    }
    r.capacity = r.out.capacity();
    return r;
  }

  // A copy of 'in' that ends right before an inaccessible page, so that
  // a read past its end stops the program even without a sanitizer.
  class GuardedCopy {
   public:
    explicit GuardedCopy(const Bytes& in)
    {
      size_t page = size_t(sysconf(_SC_PAGESIZE));
      size_t dataPages = (in.size() + page - 1) / page;
      mappedSize = (dataPages + 1) * page;
      void *m = mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (m == MAP_FAILED)
        throw std::bad_alloc();
      mapped = static_cast<unsigned char *>(m);
      mprotect(mapped + dataPages * page, page, PROT_NONE);
      data = mapped + dataPages * page - in.size();
      if (!in.empty())
        std::memcpy(data, in.data(), in.size());
    }
    ~GuardedCopy()
    {
      munmap(mapped, mappedSize);
    }
    GuardedCopy(const GuardedCopy&) = delete;
    GuardedCopy& operator=(const GuardedCopy&) = delete;
    unsigned char *data;

   private:
    unsigned char *mapped;
    size_t mappedSize;
  };

  // The library decoder reads a guarded copy of the input.
  inline Result libraryResult(const Bytes& in)
  {
    GuardedCopy copy(in);
    return decodeWith([](Bytes& out, const unsigned char *p,
                         size_t n) { Tamrovex::decompressData(out, p, n); },
                      in.empty() ? nullptr : copy.data, in.size());
  }

  inline Result referenceResult(const Bytes& in)
  {
    return decodeWith(
        [](Bytes& out, const unsigned char *p, size_t n) {
          TamrovexReference::referenceDecompressData(out, p, n);
        },
        in.empty() ? nullptr : in.data(), in.size());
  }

  // Sets byte 0 to the check byte that makes bytes 1 ... end a valid stream,
  // so that a damaged copy reaches the decoder proper instead of failing the
  // check. Nothing to do for an empty stream.
  inline void setCheckByte(Bytes& s)
  {
    if (s.empty())
      return;
    unsigned int a = 0xFF;
    for (size_t i = s.size(); i-- > 1;) {
      a = (a ^ s[i]) & 0xFF;
      a = (((a << 1) | (a >> 7)) - 0x54) & 0xFF;
    }
    s[0] = (unsigned char) (a ^ 0x6A);
  }

}  // namespace DecoderDifferential

#endif  // TAMROVEX_FUZZ_COMPRESS_DECODERDIFFERENTIAL_HPP
