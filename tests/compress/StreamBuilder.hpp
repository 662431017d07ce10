#ifndef TAMROVEX_TESTS_COMPRESS_STREAMBUILDER_HPP
#define TAMROVEX_TESTS_COMPRESS_STREAMBUILDER_HPP

// Writes compressed streams field by field for the decoder tests, in the
// order in which a reader needs them: a new bit byte is started at the place
// where its first bit is needed, literal bytes go to the end.

#include <cstdint>
#include <vector>

class StreamBuilder {
 public:
  StreamBuilder()
    : bytes(1, 0)
  {
  }
  StreamBuilder& bits(uint32_t value, int n)
  {
    for (int i = n - 1; i >= 0; i--) {
      if (bitsUsed == 8) {
        bytes.push_back(0);
        bitByte = bytes.size() - 1;
        bitsUsed = 0;
      }
      if ((value >> i) & 1)
        bytes[bitByte] |= (unsigned char) (0x80 >> bitsUsed);
      bitsUsed++;
    }
    return *this;
  }
  StreamBuilder& literal(unsigned char b)
  {
    bytes.push_back(b);
    return *this;
  }
  // Block header: symbol count, last block flag, compressed flag.
  StreamBuilder& header(uint32_t nSymbols, bool isLast, bool isCompressed)
  {
    return bits(nSymbols - 1, 16).bits(isLast, 1).bits(isCompressed, 1);
  }
  // Decode tables with the same extra-bit count in every slot of a table.
  StreamBuilder& tables(int lengthBits, int offs1Bits, int offs2Bits,
                        int offs3Bits, int offs3PrefixSize = 2)
  {
    bits(uint32_t(offs3PrefixSize - 2), 2);
    for (int i = 0; i < 8; i++)
      bits(uint32_t(lengthBits), 4);
    for (int i = 0; i < 4; i++)
      bits(uint32_t(offs1Bits), 4);
    for (int i = 0; i < 8; i++)
      bits(uint32_t(offs2Bits), 4);
    for (int i = 0; i < (1 << offs3PrefixSize); i++)
      bits(uint32_t(offs3Bits), 4);
    return *this;
  }
  // Match flag and length slot k: k + 1 one bits, then a zero.
  StreamBuilder& lengthSlot(int k)
  {
    return bits((1U << (k + 2)) - 2, k + 2);
  }
  std::vector<unsigned char> finish() const
  {
    std::vector<unsigned char> r(bytes);
    r[0] = 0;
    r[0] = checkByte(r);
    return r;
  }
  // The check byte that makes bytes 1 ... end of 'v' a valid stream.
  static unsigned char checkByte(const std::vector<unsigned char>& v)
  {
    unsigned int a = 0xFF;
    for (size_t i = v.size(); i-- > 1;) {
      a = (a ^ v[i]) & 0xFF;
      a = ((a << 1) | (a >> 7)) & 0xFF;
      a = (a - 0x54) & 0xFF;
    }
    return (unsigned char) (a ^ 0x6A);
  }

 private:
  std::vector<unsigned char> bytes;
  size_t bitByte = 0;
  int bitsUsed = 8;
};

#endif
