// Reader of the compressed stream described in doc/compressed-stream.md.

#include "compress/Decompressor.hpp"
#include "common/Exception.hpp"

namespace {

  const char *const endOfDataMessage = "unexpected end of compressed data";
  const char *const badDataMessage = "error in compressed data";

  // Largest number of bytes that one block may produce, and the largest
  // total output of a stream.
  const size_t maxBlockBytes = 65536;
  const size_t maxOutputBytes = 67108864;

  // Runs the check over all n bytes, last to first; a valid stream gives 0x80.
  unsigned char streamCheckValue(const unsigned char *buf, size_t n)
  {
    unsigned int a = 0xFF;
    for (size_t i = n; i-- > 0; ) {
      a = (a ^ buf[i]) & 0xFF;
      a = ((a << 1) | (a >> 7)) & 0xFF;
      a = (a - 0x54) & 0xFF;
    }
    return (unsigned char) a;
  }

}       // namespace

namespace Tamrovex {

  Decompressor::Decompressor()
    : offs3PrefixSize(2),
      shiftRegister(0x80),
      inputBuffer(nullptr),
      inputBufferSize(0),
      inputBufferPosition(0)
  {
    for (auto& x : lengthDecodeTable)
      x = 0;
    for (auto& x : offs1DecodeTable)
      x = 0;
    for (auto& x : offs2DecodeTable)
      x = 0;
    for (auto& x : offs3DecodeTable)
      x = 0;
  }

  Decompressor::~Decompressor()
  {
  }

  uint32_t Decompressor::readBits(size_t n)
  {
    uint32_t result = 0;
    while (n-- > 0) {
      unsigned int b;
      if (shiftRegister & 0x7F) {
        b = shiftRegister >> 7;
        shiftRegister = (unsigned char) (shiftRegister << 1);
      }
      else {
        if (inputBufferPosition >= inputBufferSize)
          throw Exception(endOfDataMessage);
        unsigned int x = inputBuffer[inputBufferPosition++];
        b = x >> 7;
        shiftRegister = (unsigned char) ((x << 1) | 1);
      }
      result = (result << 1) | b;
    }
    return result;
  }

  unsigned char Decompressor::readLiteralByte()
  {
    if (inputBufferPosition >= inputBufferSize)
      throw Exception(endOfDataMessage);
    return inputBuffer[inputBufferPosition++];
  }

  uint32_t Decompressor::readLZMatchParameter(unsigned char slot,
                                              const unsigned int *table)
  {
    return table[slot * 2] + readBits(table[slot * 2 + 1]);
  }

  uint32_t Decompressor::readMatchLength()
  {
    if (!readBits(1))
      return 0x80000001U;               // one literal byte
    unsigned char slot = 0;
    while (slot < 7) {
      if (!readBits(1))
        return readLZMatchParameter(slot, lengthDecodeTable);
      slot++;
    }
    if (!readBits(1))
      return readLZMatchParameter(7, lengthDecodeTable);
    return 0x80000000U | (readBits(8) + 17);     // literal run
  }

  void Decompressor::readDecodeTables()
  {
    offs3PrefixSize = size_t(readBits(2)) + 2;
    unsigned int *tables[4] = { lengthDecodeTable, offs1DecodeTable,
                                offs2DecodeTable, offs3DecodeTable };
    size_t sizes[4] = { 8, 4, 8, size_t(1) << offs3PrefixSize };
    for (int t = 0; t < 4; t++) {
      // Bases fit in 32 bits: at most 32 slots of at most 2^15 values.
      unsigned int base = 1;
      for (size_t i = 0; i < sizes[t]; i++) {
        unsigned int nBits = readBits(4);
        tables[t][i * 2] = base;
        tables[t][i * 2 + 1] = nBits;
        base += 1U << nBits;
      }
    }
  }

  bool Decompressor::decompressDataBlock(std::vector<unsigned char>& out)
  {
    // Room for a whole block, so that the appends below never reallocate
    // midway through it.
    // The growth step alone falls short of a whole block for some sizes
    // (70000 bytes would get 131072), so it is raised to one block then.
    if (out.capacity() < out.size() + maxBlockBytes) {
      size_t newCapacity = ((out.size() + out.size() / 4) | 0xFFFF) + 1;
      if (newCapacity < out.size() + maxBlockBytes)
        newCapacity = out.size() + maxBlockBytes;
      out.reserve(newCapacity);
    }
    size_t nSymbols = size_t(readBits(16)) + 1;
    bool isLastBlock = readBits(1);
    bool isCompressed = readBits(1);
    if (!isCompressed) {
      for (size_t i = 0; i < nSymbols; i++)
        out.push_back(readLiteralByte());
    }
    else {
      readDecodeTables();
      size_t blockBytes = 0;
      for (size_t i = 0; i < nSymbols; i++) {
        uint32_t c = readMatchLength();
        uint32_t len = c & 0x7FFFFFFFU;
        blockBytes += len;
        if (blockBytes > maxBlockBytes)
          throw Exception(badDataMessage);
        if (c & 0x80000000U) {
          for (uint32_t j = 0; j < len; j++)
            out.push_back(readLiteralByte());
          continue;
        }
        uint32_t d;
        if (len == 1)
          d = readLZMatchParameter((unsigned char) readBits(2),
                                   offs1DecodeTable);
        else if (len == 2)
          d = readLZMatchParameter((unsigned char) readBits(3),
                                   offs2DecodeTable);
        else
          d = readLZMatchParameter((unsigned char) readBits(offs3PrefixSize),
                                   offs3DecodeTable);
        if (d > out.size())
          throw Exception(badDataMessage);
        // One byte at a time: an offset below the length repeats a pattern.
        size_t src = out.size() - d;
        for (uint32_t j = 0; j < len; j++)
          out.push_back(out[src + j]);
      }
    }
    if (out.size() > maxOutputBytes)
      throw Exception(badDataMessage);
    return isLastBlock;
  }

  void Decompressor::decompressData(std::vector<unsigned char>& out,
                                    const unsigned char *in, size_t n)
  {
    out.clear();
    if (!in || n == 0)
      return;
    if (streamCheckValue(in, n) != 0x80)
      throw Exception(badDataMessage);
    inputBuffer = in;
    inputBufferSize = n;
    inputBufferPosition = 1;
    shiftRegister = 0x80;
    while (!decompressDataBlock(out))
      ;
    // Left-over bytes, or a 1 among the unused bits of the last bit byte.
    if (inputBufferPosition < inputBufferSize ||
        (shiftRegister & (shiftRegister - 1)) != 0) {
      throw Exception(badDataMessage);
    }
  }

  void decompressData(std::vector<unsigned char>& out,
                      const unsigned char *in, size_t n)
  {
    Decompressor decompressor;
    decompressor.decompressData(out, in, n);
  }

}       // namespace Tamrovex
