#ifndef TAMROVEX_TESTS_COMPRESS_STREAMBUILDER_HPP
#define TAMROVEX_TESTS_COMPRESS_STREAMBUILDER_HPP

// Writes compressed streams field by field for the decoder tests, in the
// order in which a reader needs them: a new bit byte is started at the place
// where its first bit is needed, literal bytes go to the end.

#include <algorithm>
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
  // Offset prefix size 2; length slots 0 and 1 with 15 extra bits each
  // (lengths 1 ... 32768 and 32769 ... 65536), every other slot 0 bits,
  // so long-offset slot 0 is offset 1.
  StreamBuilder& longLengthTables()
  {
    bits(0, 2).bits(15, 4).bits(15, 4);
    for (int i = 0; i < 6 + 4 + 8 + 4; i++)
      bits(0, 4);
    return *this;
  }
  // Match flag and length slot k: k + 1 one bits, then a zero.
  StreamBuilder& lengthSlot(int k)
  {
    return bits((1U << (k + 2)) - 2, k + 2);
  }
  // A match of 'length' (1 ... 65536) at offset 1 with longLengthTables().
  StreamBuilder& runOfLastByte(uint32_t length)
  {
    if (length <= 32768)
      bits(2, 2).bits(length - 1, 15);
    else
      bits(6, 3).bits(length - 32769, 15);
    if (length == 2)
      return bits(0, 3);  // offset slot of length-2 matches
    return bits(0, 2);    // length 1 and 3 or more: 2-bit slots
  }
  // The stream: its check byte, then everything written.
  std::vector<unsigned char> finish() const
  {
    std::vector<unsigned char> r(bytes);
    // The constructor reserves the check byte's place, so r is never empty;
    // the optimiser cannot see that through the copy.
    if (r.empty())
      return r;
    r[0] = 0;
    r[0] = checkByte(r);
    return r;
  }
  // 'body' (stream bytes 1 ... end) behind the check byte that makes it a
  // valid stream.
  static std::vector<unsigned char>
  withCheckByte(const std::vector<unsigned char>& body)
  {
    std::vector<unsigned char> r(body.size() + 1, 0);
    std::copy(body.begin(), body.end(), r.begin() + 1);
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
