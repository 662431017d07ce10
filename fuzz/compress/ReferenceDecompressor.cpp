// Reference copy of the stream decoder (see ReferenceDecompressor.hpp): the
// code of compress/Decompressor.cpp at commit aa1a510, renamed.

#include "fuzz/compress/ReferenceDecompressor.hpp"
#include "common/Exception.hpp"

#include <algorithm>
#include <cstring>

namespace {

  const char *const endOfDataMessage = "unexpected end of compressed data";
  const char *const badDataMessage = "error in compressed data";

  // Largest number of bytes that one block may produce, and the largest
  // total output of a stream.
  const size_t maxBlockBytes = 65536;
  const size_t maxOutputBytes = 67108864;

  // The check runs a = ROL(a XOR x) - 0x54 over all n bytes, last to
  // first, from a = 0xFF; a valid stream ends at 0x80. Each step is a
  // bijection of the 8-bit state, so the chain is split in two halves that
  // run side by side: the back half from 0xFF as written, the front half
  // from the required 0x80 with the inverse step a = ROR(a + 0x54) XOR x;
  // the stream passes exactly when both meet at the same value.
  bool streamCheckPasses(const unsigned char *buf, size_t n)
  {
    uint8_t back = 0xFF;
    uint8_t front = 0x80;
    size_t half = n / 2;  // bytes of the front half
    size_t j = n;
    for (size_t i = 0; i < half; i++) {
      uint8_t x = uint8_t(back ^ buf[--j]);
      back = uint8_t(uint8_t((x << 1) | (x >> 7)) - 0x54);
      uint8_t y = uint8_t(front + 0x54);
      front = uint8_t(uint8_t((y >> 1) | (y << 7)) ^ buf[i]);
    }
    if (j > half) {  // odd n: one byte more at the back
      uint8_t x = uint8_t(back ^ buf[--j]);
      back = uint8_t(uint8_t((x << 1) | (x >> 7)) - 0x54);
    }
    return back == front;
  }

}  // namespace

namespace TamrovexReference {

  using Tamrovex::Exception;

  ReferenceDecompressor::ReferenceDecompressor()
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

  ReferenceDecompressor::~ReferenceDecompressor()
  {
  }

  // The register holds k = 7 - (trailing zeros) unread bits at its top.
  __attribute__((always_inline)) inline uint32_t
  ReferenceDecompressor::readBits(size_t n)
  {
    uint32_t result = 0;
    unsigned int sr = shiftRegister;
    while (n > 0) {
      unsigned int k = 7U - unsigned(__builtin_ctz(sr));
      if (k == 0) {
        if (inputBufferPosition >= inputBufferSize) {
          shiftRegister = (unsigned char) sr;
          throw Exception(endOfDataMessage);
        }
        unsigned int x = inputBuffer[inputBufferPosition++];
        if (n >= 8) {
          result = (result << 8) | x;
          n -= 8;
          sr = 0x80;
          continue;
        }
        result = (result << n) | (x >> (8 - n));
        sr = ((((x << 1) | 1U) << (n - 1)) & 0xFFU);
        break;
      }
      unsigned int take = (n < k ? unsigned(n) : k);
      result = (result << take) | (sr >> (8 - take));
      sr = (sr << take) & 0xFFU;
      n -= take;
    }
    shiftRegister = (unsigned char) sr;
    return result;
  }

  __attribute__((always_inline)) inline unsigned int
  ReferenceDecompressor::readBit_()
  {
    unsigned int sr = shiftRegister;
    if (sr & 0x7F) {
      shiftRegister = (unsigned char) (sr << 1);
      return sr >> 7;
    }
    if (inputBufferPosition >= inputBufferSize)
      throw Exception(endOfDataMessage);
    unsigned int x = inputBuffer[inputBufferPosition++];
    shiftRegister = (unsigned char) ((x << 1) | 1);
    return x >> 7;
  }

  __attribute__((always_inline)) inline unsigned char
  ReferenceDecompressor::readLiteralByte()
  {
    if (inputBufferPosition >= inputBufferSize)
      throw Exception(endOfDataMessage);
    return inputBuffer[inputBufferPosition++];
  }

  __attribute__((always_inline)) inline uint32_t
  ReferenceDecompressor::readLZMatchParameter(unsigned char slot,
                                              const unsigned int *table)
  {
    return table[slot * 2] + readBits(table[slot * 2 + 1]);
  }

  __attribute__((always_inline)) inline uint32_t
  ReferenceDecompressor::readMatchLength()
  {
    if (!readBit_())
      return 0x80000001U;  // one literal byte
    unsigned char slot = 0;
    while (slot < 7) {
      if (!readBit_())
        return readLZMatchParameter(slot, lengthDecodeTable);
      slot++;
    }
    if (!readBit_())
      return readLZMatchParameter(7, lengthDecodeTable);
    return 0x80000000U | (readBits(8) + 17);  // literal run
  }

  void ReferenceDecompressor::readDecodeTables()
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

  namespace {

    // The reader state of the symbol loop in local variables, so that the
    // compiler need not reload it after every output byte (byte stores may
    // alias anything). The bit register is held as its 'cnt' unread bits in
    // the low bits of 'val' (higher bits of 'val' are ignored); bit bytes
    // are fetched one at a time, only when a bit is needed, exactly as in
    // ReferenceDecompressor::readBits().
    struct FastReader {
      const unsigned char *in;
      size_t pos;
      size_t end;
      uint32_t val;
      unsigned int cnt;
      void setRegister(unsigned int sr)
      {
        cnt = 7U - unsigned(__builtin_ctz(sr));
        val = sr >> (8 - cnt);
      }
      unsigned int getRegister() const
      {
        return (((val & ((1U << cnt) - 1U)) << (8 - cnt)) | (0x80U >> cnt))
               & 0xFFU;
      }
      __attribute__((always_inline)) inline unsigned int fetch()
      {
        if (__builtin_expect(pos >= end, 0))
          throw Exception(endOfDataMessage);
        return in[pos++];
      }
      // n <= 24
      __attribute__((always_inline)) inline uint32_t bits(unsigned int n)
      {
        if (n <= cnt) {
          cnt -= n;
          return (val >> cnt) & ((1U << n) - 1U);
        }
        uint64_t acc = val & ((1U << cnt) - 1U);
        unsigned int have = cnt;
        while (have < n) {
          acc = (acc << 8) | fetch();
          have += 8;
        }
        cnt = have - n;
        val = uint32_t(acc);
        return uint32_t(acc >> cnt) & ((1U << n) - 1U);
      }
      __attribute__((always_inline)) inline bool nextBitIsZero() const
      {
        return (cnt > 0 && !((val >> (cnt - 1)) & 1U));
      }
      // Leading one bits of a symbol, at most 9; the 0 that ends fewer than
      // 9 is consumed too.
      __attribute__((always_inline)) inline unsigned int leadingOnes()
      {
        unsigned int m = 0;
        if (cnt > 0) {
          uint32_t w = ~(val << (32 - cnt));
          unsigned int ones = (w ? unsigned(__builtin_clz(w)) : 32U);
          if (__builtin_expect(ones < cnt, 1)) {
            cnt -= ones + 1;
            return ones;
          }
          m = cnt;  // all of them ones
          cnt = 0;
        }
        while (true) {
          val = fetch();
          unsigned int ones = unsigned(__builtin_clz(~(val << 24)));
          unsigned int need = 9 - m;
          if (ones >= need) {
            cnt = 8 - need;
            return 9;
          }
          if (ones < 8) {
            cnt = 8 - (ones + 1);
            return m + ones;
          }
          m += 8;  // a whole byte of ones
          cnt = 0;
        }
      }
    };

  }  // namespace

  bool
  ReferenceDecompressor::decompressDataBlock(std::vector<unsigned char>& out)
  {
    // Room for a whole block, so that the block never reallocates midway.
    // The growth step alone falls short of a whole block for some sizes
    // (70000 bytes would get 131072), so it is raised to one block then.
    size_t outSize = out.size();
    if (out.capacity() < outSize + maxBlockBytes) {
      size_t newCapacity = ((outSize + outSize / 4) | 0xFFFF) + 1;
      if (newCapacity < outSize + maxBlockBytes)
        newCapacity = outSize + maxBlockBytes;
      out.reserve(newCapacity);
    }
    // The block is written into a window of 65536 bytes past the current
    // end; on any exit the vector is cut back to the bytes written.
    out.resize(outSize + maxBlockBytes);
    unsigned char *buf = out.data();
    size_t blockEnd = outSize + maxBlockBytes;
    bool isLastBlock = false;
    try {
      size_t nSymbols = size_t(readBits(16)) + 1;
      isLastBlock = readBits(1);
      bool isCompressed = readBits(1);
      if (!isCompressed) {
        size_t n = std::min(nSymbols, inputBufferSize - inputBufferPosition);
        std::memcpy(buf + outSize, inputBuffer + inputBufferPosition, n);
        outSize += n;
        inputBufferPosition += n;
        if (n < nSymbols)
          throw Exception(endOfDataMessage);
      }
      else {
        readDecodeTables();
        unsigned int lengthTable[8 * 2];
        unsigned int offs1Table[4 * 2];
        unsigned int offs2Table[8 * 2];
        unsigned int offs3Table[32 * 2];
        std::memcpy(lengthTable, lengthDecodeTable, sizeof(lengthTable));
        std::memcpy(offs1Table, offs1DecodeTable, sizeof(offs1Table));
        std::memcpy(offs2Table, offs2DecodeTable, sizeof(offs2Table));
        std::memcpy(offs3Table, offs3DecodeTable, sizeof(offs3Table));
        unsigned int prefixSize = (unsigned int) offs3PrefixSize;
        FastReader r = { inputBuffer, inputBufferPosition, inputBufferSize, 0,
                         0 };
        r.setRegister(shiftRegister);
        size_t i = 0;
        {
          // While at least 8 bytes of input remain, each symbol is decoded
          // from a 64-bit window: the unread bits of the register followed
          // by the next 8 stream bytes. All the bits of one symbol (at most
          // 9 + 15 + 5 + 15 = 44) are bit bytes in a row, so the window
          // holds them all; the bytes actually taken are consumed only
          // after the symbol has passed its checks. Anything unusual (a
          // bad length or offset, a literal run near the input end) leaves
          // the loop at the start of the symbol, and the byte-wise loop
          // below decodes it again and reports the fault.
          const unsigned char *in = r.in;
          size_t pos = r.pos;
          const size_t end = r.end;
          unsigned int cnt = r.cnt;
          // The unread register bits, left-aligned; the rest is zero.
          uint64_t top =
              (cnt ? uint64_t(r.val & ((1U << cnt) - 1U)) << (64 - cnt) : 0);
          // Offset slots by match length 1, 2, 3 or more, each row of 32
          // (base, bits) pairs, with the prefix size of its slot number.
          unsigned int offsTables[4][32 * 2];
          std::memcpy(offsTables[1], offs1Table, sizeof(offs1Table));
          std::memcpy(offsTables[2], offs2Table, sizeof(offs2Table));
          std::memcpy(offsTables[3], offs3Table, sizeof(offs3Table));
          const unsigned int offsPrefixBits[4] = { 0, 2, 3, prefixSize };
          while (i < nSymbols && end - pos >= 8) {
            // A single literal whose 0 bit is waiting in the register needs
            // no window.
            if (cnt > 0 && !(top >> 63)) {
              if (__builtin_expect(outSize >= blockEnd, 0))
                break;
              cnt--;
              top <<= 1;
              buf[outSize++] = in[pos++];
              i++;
              continue;
            }
            uint64_t w;
            std::memcpy(&w, in + pos, 8);
            w = __builtin_bswap64(w);
            uint64_t win = top | (w >> cnt);
            unsigned int ones = unsigned(__builtin_clzll(~win | 1U));
            unsigned int b;  // bits of the window taken
            size_t len = 0;
            uint32_t d = 0;
            if (ones == 0) {
              if (__builtin_expect(outSize >= blockEnd, 0))
                break;
              b = 1;
            }
            else if (ones >= 9) {
              if (end - pos < 3 + 272)
                break;
              len = size_t((win << 9) >> 56) + 17;
              if (outSize + len > blockEnd)
                break;
              b = 17;
            }
            else {
              unsigned int slot = ones - 1;
              b = ones + 1;
              unsigned int nb = lengthTable[slot * 2 + 1];
              // The top nb bits of the rest (nothing for nb = 0).
              len = lengthTable[slot * 2]
                    + uint32_t(((win << b) >> 1) >> (63 - nb));
              b += nb;
              unsigned int k = (len < 3 ? unsigned(len) : 3U);
              const unsigned int *ot = offsTables[k];
              unsigned int pb = offsPrefixBits[k];
              unsigned int j = unsigned((win << b) >> (64 - pb));
              b += pb;
              nb = ot[j * 2 + 1];
              d = ot[j * 2] + uint32_t(((win << b) >> 1) >> (63 - nb));
              b += nb;
              if (__builtin_expect(outSize + len > blockEnd || d > outSize, 0))
                break;
            }
            // Consumes the symbol's b bits: the register's first, then
            // whole bytes of the window.
            unsigned int e = (b > cnt ? b - cnt : 0U);
            unsigned int nBytes = (e + 7) >> 3;
            pos += nBytes;
            cnt = cnt + nBytes * 8 - b;
            top = (win << b) & ~(~uint64_t(0) >> cnt);
            i++;
            if (ones == 0) {
              buf[outSize++] = in[pos++];
              continue;
            }
            if (ones >= 9) {
              std::memcpy(buf + outSize, in + pos, len);
              outSize += len;
              pos += len;
              continue;
            }
            unsigned char *dst = buf + outSize;
            const unsigned char *src = dst - d;
            if (d >= 16 && outSize + len + 16 <= blockEnd) {
              // Whole chunks, up to 15 bytes past the match (still inside
              // the block window, and overwritten later): each chunk reads
              // only bytes already in place.
              std::memcpy(dst, src, 16);
              for (size_t jj = 16; jj < len; jj += 16)
                std::memcpy(dst + jj, src + jj, 16);
            }
            else if (d >= 8 && outSize + len + 8 <= blockEnd) {
              std::memcpy(dst, src, 8);
              for (size_t jj = 8; jj < len; jj += 8)
                std::memcpy(dst + jj, src + jj, 8);
            }
            else if (d < 8 && outSize + len + 8 <= blockEnd) {
              // D < 8 repeats a pattern: its first 8 bytes one at a time,
              // then 8 at a time from the distance that is the smallest
              // multiple of D of at least 8, which holds the same bytes
              // (it stays within the pattern's D bytes before the match).
              static const unsigned char chunkDistance[8] = { 0, 8,  8,  9,
                                                              8, 10, 12, 14 };
              for (size_t jj = 0; jj < 8; jj++)
                dst[jj] = src[jj];
              size_t dd = chunkDistance[d];
              for (size_t jj = 8; jj < len; jj += 8)
                std::memcpy(dst + jj, dst + jj - dd, 8);
            }
            else {
              // Byte by byte when the source overlaps: D < L repeats a
              // pattern.
              for (size_t jj = 0; jj < len; jj++)
                dst[jj] = src[jj];
            }
            outSize += len;
          }
          r.pos = pos;
          r.cnt = cnt;
          r.val = (cnt ? uint32_t(top >> (64 - cnt)) : 0U);
        }
        try {
          for (; i < nSymbols; i++) {
            // A single literal is the most common symbol: its 0 bit is
            // usually waiting at the top of the register.
            if (r.nextBitIsZero()) {
              r.cnt--;
              if (outSize >= blockEnd)
                throw Exception(badDataMessage);
              buf[outSize++] = (unsigned char) r.fetch();
              continue;
            }
            unsigned int m = r.leadingOnes();
            if (m == 0) {
              if (outSize >= blockEnd)
                throw Exception(badDataMessage);
              buf[outSize++] = (unsigned char) r.fetch();
              continue;
            }
            if (m == 9) {
              size_t len = size_t(r.bits(8)) + 17;
              if (outSize + len > blockEnd)
                throw Exception(badDataMessage);
              size_t n = std::min(len, r.end - r.pos);
              std::memcpy(buf + outSize, r.in + r.pos, n);
              outSize += n;
              r.pos += n;
              if (n < len)
                throw Exception(endOfDataMessage);
              continue;
            }
            unsigned int slot = m - 1;
            size_t len =
                lengthTable[slot * 2] + r.bits(lengthTable[slot * 2 + 1]);
            if (__builtin_expect(outSize + len > blockEnd, 0))
              throw Exception(badDataMessage);
            uint32_t d;
            if (len >= 3) {
              unsigned int j = r.bits(prefixSize);
              d = offs3Table[j * 2] + r.bits(offs3Table[j * 2 + 1]);
            }
            else if (len == 2) {
              unsigned int j = r.bits(3);
              d = offs2Table[j * 2] + r.bits(offs2Table[j * 2 + 1]);
            }
            else {
              unsigned int j = r.bits(2);
              d = offs1Table[j * 2] + r.bits(offs1Table[j * 2 + 1]);
            }
            if (d > outSize)
              throw Exception(badDataMessage);
            // Byte by byte when the source overlaps: D < L repeats a
            // pattern.
            unsigned char *dst = buf + outSize;
            const unsigned char *src = dst - d;
            if (d >= 8 && outSize + len + 8 <= blockEnd) {
              // Eight bytes at a time, up to 7 bytes past the match (still
              // inside the block window, and overwritten later): each
              // chunk reads only bytes already in place.
              for (size_t j = 0; j < len; j += 8)
                std::memcpy(dst + j, src + j, 8);
            }
            else if (d >= len) {
              std::memcpy(dst, src, len);
            }
            else {
              for (size_t j = 0; j < len; j++)
                dst[j] = src[j];
            }
            outSize += len;
          }
        }
        catch (...) {
          inputBufferPosition = r.pos;
          shiftRegister = (unsigned char) r.getRegister();
          throw;
        }
        inputBufferPosition = r.pos;
        shiftRegister = (unsigned char) r.getRegister();
      }
    }
    catch (...) {
      out.resize(outSize);
      throw;
    }
    out.resize(outSize);
    if (outSize > maxOutputBytes)
      throw Exception(badDataMessage);
    return isLastBlock;
  }

  void ReferenceDecompressor::decompressData(std::vector<unsigned char>& out,
                                             const unsigned char *in, size_t n)
  {
    out.clear();
    if (!in || n == 0)
      return;
    if (!streamCheckPasses(in, n))
      throw Exception(badDataMessage);
    inputBuffer = in;
    inputBufferSize = n;
    inputBufferPosition = 1;
    shiftRegister = 0x80;
    while (!decompressDataBlock(out))
      ;
    // Left-over bytes, or a 1 among the unused bits of the last bit byte.
    if (inputBufferPosition < inputBufferSize
        || (shiftRegister & (shiftRegister - 1)) != 0) {
      throw Exception(badDataMessage);
    }
  }

  void referenceDecompressData(std::vector<unsigned char>& out,
                               const unsigned char *in, size_t n)
  {
    ReferenceDecompressor decompressor;
    decompressor.decompressData(out, in, n);
  }

}  // namespace TamrovexReference
