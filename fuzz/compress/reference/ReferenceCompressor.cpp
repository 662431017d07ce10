// Frozen reference of the compression driver (see ReferenceCompressor.hpp):
// the stream packer of compress/Compressor.cpp at commit c6cedbb, and its
// group order without the worker threads.

#include "fuzz/compress/reference/ReferenceCompressor.hpp"
#include "fuzz/compress/reference/Compressor_M2.hpp"

#include <algorithm>
#include <cstdint>

namespace {


  // Merges code words into the interleaved sequence of bit bytes and
  // literal bytes.
  class StreamPacker {
   public:
    StreamPacker(std::vector<unsigned char>& out_)
      : out(out_),
        shiftRegister(1),
        reservedIndex(noIndex)
    {
      out.push_back(0);  // the place of the check byte
    }
    void addWords(const uint32_t *w, size_t n)
    {
      for (size_t i = 0; i < n; i++) {
        uint32_t word = w[i];
        unsigned int nBits = (word >> 24) & 0x7F;
        if (!(word & 0x80000000U)) {
          for (unsigned int j = nBits; j-- > 0;) {
            shiftRegister = (shiftRegister << 1) | ((word >> j) & 1U);
            if (shiftRegister >= 0x100)
              storeBitByte_();
          }
        }
        else {
          // The reader fetches the partly filled bit byte before these
          // literal bytes, so it keeps its place ahead of them.
          if (shiftRegister != 1 && reservedIndex == noIndex) {
            out.push_back(0);
            reservedIndex = out.size() - 1;
          }
          for (unsigned int j = nBits / 8; j-- > 0;)
            out.push_back((unsigned char) ((word >> (j * 8)) & 0xFF));
        }
      }
    }
    void finish()
    {
      if (shiftRegister != 1) {
        while (shiftRegister < 0x100)
          shiftRegister <<= 1;
        storeBitByte_();
      }
      unsigned int a = 0xFF;
      for (size_t i = out.size(); i-- > 1;) {
        a = (a ^ out[i]) & 0xFF;
        a = (((a << 1) | (a >> 7)) - 0x54) & 0xFF;
      }
      out[0] = (unsigned char) (a ^ 0x6A);
    }

   private:
    static const size_t noIndex = size_t(-1);
    void storeBitByte_()
    {
      unsigned char b = (unsigned char) (shiftRegister & 0xFF);
      if (reservedIndex != noIndex) {
        out[reservedIndex] = b;
        reservedIndex = noIndex;
      }
      else {
        out.push_back(b);
      }
      shiftRegister = 1;
    }
    std::vector<unsigned char>& out;
    // Bits collected so far below a single 1 marker bit; 1 is empty.
    unsigned int shiftRegister;
    size_t reservedIndex;
  };

}  // namespace

namespace TamrovexReference {

  void referenceCompressData(std::vector<unsigned char>& out,
                             const unsigned char *in, size_t n)
  {
    out.clear();
    if (!in || n == 0)
      return;
    Compressor_M2 compressor;
    StreamPacker packer(out);
    std::vector<unsigned int> codes;
    try {
      for (size_t pos = 0; pos < n; pos += 65536) {
        size_t b = std::min(size_t(65536), n - pos);
        compressor.compressDataBlock(codes, in, pos, b, n, pos + b >= n, true);
        packer.addWords(codes.data(), codes.size());
      }
      packer.finish();
    }
    catch (...) {
      out.clear();
      throw;
    }
  }

}  // namespace TamrovexReference
