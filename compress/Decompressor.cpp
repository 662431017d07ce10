// Reader of the compressed stream described in doc/compressed-stream.md.

#include "compress/Decompressor.hpp"
#include "common/Exception.hpp"

#include <algorithm>
#include <cstring>

// Branch hints of the symbol loops.
#define DECODER_LIKELY(x) __builtin_expect(!!(x), 1)
#define DECODER_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define DECODER_INLINE __attribute__((always_inline)) inline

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

  // The register holds k = 7 - (trailing zeros) unread bits at its top.
  DECODER_INLINE uint32_t Decompressor::readBits(size_t n)
  {
    uint32_t result = 0;
    unsigned int sr = shiftRegister;
    while (n > 0) {
      // The marker bit lies within the low 8 bits, so k is 0 ... 7; the mask
      // says so to the static analysis (and costs nothing at run time).
      unsigned int k = (7U - unsigned(__builtin_ctz(sr))) & 7U;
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

  DECODER_INLINE unsigned int Decompressor::readBit_()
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

  DECODER_INLINE unsigned char Decompressor::readLiteralByte()
  {
    if (inputBufferPosition >= inputBufferSize)
      throw Exception(endOfDataMessage);
    return inputBuffer[inputBufferPosition++];
  }

  DECODER_INLINE uint32_t Decompressor::readLZMatchParameter(
      unsigned char slot, const unsigned int *table)
  {
    return table[slot * 2] + readBits(table[slot * 2 + 1]);
  }

  DECODER_INLINE uint32_t Decompressor::readMatchLength()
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

  namespace {

    // The symbols of a compressed block are decoded from a 64-bit lookahead
    // of the stream: the unread bits of the current bit byte, then the
    // whole bytes that follow it, most significant bit first. Literal bytes
    // are taken out of the lookahead at their place, so that the bits after
    // them line up again; the lookahead is refilled with whole bytes.
    struct Lookahead {
      // From bit 63 down. Below the 'count' valid bits there are zeros or
      // the true next bits of the stream, so refilling by OR is safe.
      uint64_t bits;
      // count & 7 unread bits of the current bit byte, then count >> 3
      // whole bytes; at most 63.
      unsigned int count;
      const unsigned char *next;  // first stream byte not yet in it
    };

    DECODER_INLINE uint64_t loadBigEndian64(const unsigned char *p)
    {
      uint64_t w;
      std::memcpy(&w, p, 8);
      return __builtin_bswap64(w);
    }

    DECODER_INLINE void storeBigEndian64(unsigned char *p, uint64_t w)
    {
      w = __builtin_bswap64(w);
      std::memcpy(p, &w, 8);
    }

    // Tops the lookahead up to 56 ... 63 bits without a branch. Needs 8
    // readable bytes at 'next'; the bytes loaded beyond the whole ones that
    // are counted land below the valid bits, where they are the true next
    // stream bits.
    DECODER_INLINE void refillFast(Lookahead& a)
    {
      a.bits |= loadBigEndian64(a.next) >> a.count;
      a.next += (a.count ^ 63) >> 3;  // (63 - count) / 8
      a.count |= 56;
    }

    // The same one byte at a time, stopping at the input end.
    DECODER_INLINE void refillCareful(Lookahead& a, const unsigned char *end)
    {
      while (a.count <= 55 && a.next < end) {
        a.bits |= uint64_t(*a.next++) << (56 - a.count);
        a.count += 8;
      }
    }

    // The value of the field at the top of 'bits' that is 64 - 'shift'
    // (1 ... 63) bits wide, plus 'base'. The tables store bases that
    // already take off the value of the code bits in front of the extra
    // bits, so that a prefix and its extra bits are one field.
    DECODER_INLINE uint32_t fieldValue(uint64_t bits, unsigned int shift,
                                       int32_t base)
    {
      return uint32_t(base + int32_t(bits >> shift));
    }

    // Bits of the current bit byte that single literals can use: its unread
    // bits, or all 8 of the next byte when none are left (count >= 1).
    DECODER_INLINE unsigned int literalFlagRoom(unsigned int count)
    {
      return ((count - 1) & 7) + 1;
    }

    // Single literals whose 0 flag bits come first in the lookahead, at most
    // 'cap' of them (cap <= flagRoom, and flagRoom + 8 * cap <= count, so
    // that their bytes are in the lookahead): their bytes follow the bit
    // byte of the flags. Returns their number z; the lookahead loses the z
    // flag bits and the 8 * z literal bits, and the bytes themselves are
    // the top 8 * z bits of literalBytes(). Neither step branches.
    DECODER_INLINE uint64_t literalBytes(const Lookahead& a,
                                         unsigned int flagRoom)
    {
      return a.bits << flagRoom;
    }

    DECODER_INLINE unsigned int
    takeLiterals(Lookahead& a, unsigned int flagRoom, unsigned int cap)
    {
      unsigned int z = std::min(unsigned(__builtin_clzll(a.bits | 1U)), cap);
      unsigned int keep = flagRoom - z;  // flag bits left after them
      // Both parts start from values that do not wait for z.
      uint64_t head = (a.bits & ~(~uint64_t(0) >> flagRoom)) << z;
      uint64_t tail = ((a.bits << flagRoom) << (8 * z)) >> keep;
      a.bits = head | tail;
      a.count -= 9 * z;
      return z;
    }

    // Decode tables of one block, arranged for the symbol loops. A prefix
    // and the extra bits of its slot form one field; so do an offset slot
    // number and its extra bits.
    struct LengthCode {
      uint8_t bits;         // width of the field; 0: decode the long way
      uint8_t offsetShift;  // 64 - width of the offset slot number
      // The offset code, when the index shows the slot number (then
      // matchBits is the width of the whole match, length and offset);
      // else the first one of the table, and matchBits is 0.
      uint8_t offsetIndex;
      uint8_t matchBits;
      // Length = base + field value; when matchBits is set, the length
      // itself (the index shows all of its field).
      int32_t base;
    };

    struct OffsetCode {
      uint8_t bits;   // width of the slot number and extra bits
      uint8_t shift;  // 64 - bits
      int32_t base;   // offset = base + field value
    };

    // The top 11 bits of the lookahead, a match flag and 10 more, select a
    // LengthCode: the slot, and as much of the extra bits as tells the
    // length's offset table (lengths 1, 2, 3 or more). When the length
    // field and the offset slot number both fit in those bits, as they do
    // for the common short lengths, the entry also names the offset code,
    // so that the next symbol's bits are known after one lookup.
    const unsigned int lengthIndexBits = 11;
    const unsigned int lengthIndexCount = 1U << (lengthIndexBits - 1);

    // lengthCodes comes first, so that its index needs no offset.
    struct BlockCodes {
      // By the top 11 bits of the lookahead; only the upper half (a match
      // flag) is used, so only that half is ever in the cache.
      LengthCode lengthCodes[2 * lengthIndexCount];
      OffsetCode offsetCodes[3 * 32];  // rows for lengths 1, 2, 3 or more
      LengthCode lengthSlots[8];       // by slot, for the careful path
    };

    // Offset table row of a length.
    DECODER_INLINE unsigned int offsetRowOf(uint32_t length)
    {
      return (length < 3 ? unsigned(length) : 3U) - 1;
    }

    void buildBlockCodes(BlockCodes& c, const unsigned int *lengthTable,
                         const unsigned int *const offsetTables[3],
                         const unsigned int offsetSlotBits[3])
    {
      for (unsigned int row = 0; row < 3; row++) {
        for (unsigned int j = 0; j < (1U << offsetSlotBits[row]); j++) {
          unsigned int nb = offsetTables[row][j * 2 + 1];
          OffsetCode& o = c.offsetCodes[row * 32 + j];
          o.bits = uint8_t(offsetSlotBits[row] + nb);
          o.shift = uint8_t(64 - o.bits);
          o.base = int32_t(offsetTables[row][j * 2]) - int32_t(j << nb);
        }
      }
      // Slot s has the prefix of s + 1 one bits and a zero (8 ones for slot
      // 7, whose ninth prefix bit is that zero).
      for (unsigned int s = 0; s < 8; s++) {
        unsigned int nb = lengthTable[s * 2 + 1];
        uint32_t prefix = (1U << (s + 2)) - 2;
        LengthCode& l = c.lengthSlots[s];
        l.bits = uint8_t(s + 2 + nb);
        l.base = int32_t(lengthTable[s * 2]) - int32_t(prefix << nb);
        l.offsetShift = 0;
        l.offsetIndex = 0;
        l.matchBits = 0;
      }
      // After the leading 1 of the index, slot s takes the indexes that
      // go on with s ones and a zero, in the order of their extra bits and
      // then of the offset slot number. The lengths 1 and 2 (other offset
      // tables) can only be the first few extra values of a slot whose base
      // is below 3.
      const unsigned int indexBits = lengthIndexBits - 1;
      for (unsigned int s = 0; s < 8; s++) {
        unsigned int rest = indexBits - (s + 1);  // extra bits seen
        LengthCode *first =
            c.lengthCodes + lengthIndexCount + (((1U << s) - 1) << (rest + 1));
        uint32_t base = lengthTable[s * 2];
        unsigned int nb = lengthTable[s * 2 + 1];
        unsigned int seen = std::min(nb, rest);
        unsigned int span = 1U << (rest - seen);  // indexes per value seen
        for (uint32_t extra = 0; extra < (1U << seen); extra++) {
          uint32_t lowest = base + (extra << (nb - seen));
          uint32_t highest = lowest + (1U << (nb - seen)) - 1;
          unsigned int row = offsetRowOf(lowest);
          LengthCode l = LengthCode{ 0, 0, 0, 0, 0 };  // the unseen bits decide
          unsigned int pb = offsetSlotBits[row];
          LengthCode *group = first + extra * span;
          if (row == offsetRowOf(highest)) {
            l = c.lengthSlots[s];
            l.offsetShift = uint8_t(64 - pb);
            l.offsetIndex = uint8_t(row * 32);
            if (seen == nb && rest - nb >= pb) {
              // The slot number follows in the index.
              unsigned int jSpan = 1U << (rest - nb - pb);
              for (unsigned int j = 0; j < (1U << pb); j++) {
                LengthCode lj = l;
                lj.base = int32_t(lowest);  // the length itself
                lj.offsetIndex = uint8_t(row * 32 + j);
                lj.matchBits =
                    uint8_t(lj.bits + c.offsetCodes[row * 32 + j].bits);
                std::fill(group + j * jSpan, group + (j + 1) * jSpan, lj);
              }
              continue;
            }
          }
          std::fill(group, group + span, l);
        }
      }
      // Nine ones: a literal run, decoded the long way.
      std::fill(c.lengthCodes + (2 * lengthIndexCount - 4),
                c.lengthCodes + 2 * lengthIndexCount,
                LengthCode{ 0, 0, 0, 0, 0 });
    }

    // Match copies into the block window of the output vector. The wide
    // ones may write up to 15 bytes past the match (31 for the short ones
    // of the fast loop), which the caller has checked are still inside the
    // window; those bytes are overwritten later (or cut off when the block
    // ends).

    DECODER_INLINE void copy16(unsigned char *dst, const unsigned char *src)
    {
      std::memcpy(dst, src, 16);
    }

    DECODER_INLINE void copy8(unsigned char *dst, const unsigned char *src)
    {
      std::memcpy(dst, src, 8);
    }

    // The 8 bytes that repeat the d (1 ... 7) bytes before 'dst': the
    // little-endian word of those bytes times a constant with a 1 in every
    // d-th byte (the copies do not overlap, so there are no carries).
    // Reads 8 bytes from dst - d, some of them not yet written (the window
    // is initialised memory); only the first d are used.
    DECODER_INLINE uint64_t shortPattern(const unsigned char *dst, uint32_t d)
    {
      static const uint64_t repeat[8] = { 0,
                                          0x0101010101010101ULL,
                                          0x0001000100010001ULL,
                                          0x0001000001000001ULL,
                                          0x0000000100000001ULL,
                                          0x0000010000000001ULL,
                                          0x0001000000000001ULL,
                                          0x0100000000000001ULL };
      uint64_t w;
      std::memcpy(&w, dst - d, 8);
      w &= ~uint64_t(0) >> (64 - 8 * d);
      return w * repeat[d];
    }

    // Wide copy of a match of 'length' bytes at offset d (1 ... bytes before
    // dst), with 'length' + 16 bytes of room at dst.
    DECODER_INLINE void copyMatchWide(unsigned char *dst, uint32_t d,
                                      size_t length)
    {
      const unsigned char *src = dst - d;
      if (DECODER_LIKELY(d >= 16)) {
        // Each chunk reads only bytes already in place: the source ends at
        // least 16 bytes before the chunk.
        copy16(dst, src);
        for (size_t j = 16; j < length; j += 16)
          copy16(dst + j, src + j);
      }
      else if (d >= 8) {
        for (size_t j = 0; j < length; j += 8)
          copy8(dst + j, src + j);
      }
      else if (d == 1 && length > 32) {
        std::memset(dst, dst[-1], length);
      }
      else {
        // D < 8 repeats a pattern: stored whole, at a step that is a
        // multiple of d.
        static const unsigned char step[8] = { 0, 8, 8, 6, 8, 5, 6, 7 };
        uint64_t p = shortPattern(dst, d);
        size_t s = step[d];
        for (size_t j = 0; j < length; j += s)
          std::memcpy(dst + j, &p, 8);
      }
    }

    // Exact copy for the end of the block window: all but the last 16 bytes
    // wide (their wild bytes stay within the match, and are written again
    // in order after), those byte by byte, as the source may overlap: D < L
    // repeats a pattern.
    DECODER_INLINE void copyMatchExact(unsigned char *dst, uint32_t d,
                                       size_t length)
    {
      const unsigned char *src = dst - d;
      size_t j = 0;
      if (length > 16) {
        j = length - 16;
        copyMatchWide(dst, d, j);
      }
      for (; j < length; j++)
        dst[j] = src[j];
    }

    // Input bytes a step of the fast loop may read after the lookahead: two
    // refills of 8 bytes, the second at most 7 bytes after the first.
    const ptrdiff_t stepInput = 16;
    // A step of the fast loop takes at most this many single literals, then
    // a match; a match of up to shortMatchBytes with an offset of 16 or more
    // is copied as that many bytes whatever its length.
    const unsigned int literalsPerStep = 3;
    const size_t shortMatchBytes = 32;
    // Window room a step needs: its literals, then a short match copied whole
    // (the 8 bytes stored for the literals lie within that).
    const size_t stepRoom = literalsPerStep + shortMatchBytes;

    // Where the symbols of one block go.
    struct BlockOutput {
      unsigned char *buf;  // the output vector's data
      size_t size;         // bytes decoded so far (all blocks)
      size_t end;          // end of this block's window
    };

    // A literal run at the top of the lookahead (nine 1 bits, the 8-bit
    // count field, then the bytes after the bit bytes read so far), copied
    // 16 bytes at a time: returns false, changing nothing, if the symbol is
    // something else or if the run's bytes and those copies do not fit in
    // the input before its last stepInput bytes or in the window; the
    // careful path takes it then. Afterwards the lookahead holds the unread
    // bits of the current bit byte and is refilled.
    DECODER_INLINE bool takeLiteralRun(Lookahead& a, const unsigned char *inEnd,
                                       unsigned char *buf, size_t& pos,
                                       size_t windowEnd)
    {
      if ((a.bits >> 55) != 0x1FF)
        return false;
      size_t length = size_t((a.bits << 9) >> 56) + 17;
      unsigned int count = a.count - 17;  // 36 or more before the run
      const unsigned char *p = a.next - (count >> 3);
      if (inEnd - p < ptrdiff_t(length + stepInput + 16)
          || windowEnd - pos < length + 16)
        return false;
      for (size_t j = 0; j < length; j += 16)
        copy16(buf + pos + j, p + j);
      count &= 7;
      a.bits = (a.bits << 17) & ~(~uint64_t(0) >> count);
      a.count = count;
      a.next = p + length;
      refillFast(a);
      pos += length;
      return true;
    }

    // The fast loop: runs while stepInput bytes are left after the
    // lookahead, 8 symbols remain in the block and stepRoom bytes of window
    // room are left; bounds are checked once per step. It leaves at the start
    // of any symbol that needs more care (a literal run too near the ends, a
    // length whose offset table the lookahead does not show, a fault, or a
    // match too close to the window end), for decodeSymbolCareful(). Between
    // steps the lookahead holds at least 36 bits, enough to decode a length and
    // read an offset slot number; it is refilled while the offset code is
    // looked up, so that the refill is not on the path from one symbol to the
    // next. Compiled twice, the second for processors with BMI2 and the like
    // (variable shifts from any register), chosen when the program starts.
    // GCC picks the second on such processors; clang 14 keeps the first,
    // which is the one its fuzz builds run.
    __attribute__((target_clones("default", "arch=x86-64-v3"))) void
    decodeFast(Lookahead& la, const unsigned char *inEnd, BlockOutput& o,
               size_t& i, size_t nSymbols, const BlockCodes& c)
    {
      // The refill before the first step takes up to 7 bytes more.
      if (inEnd - la.next < stepInput + 8 || nSymbols - i < 8
          || o.end - o.size < stepRoom)
        return;
      Lookahead a = la;
      // The output as positions in the vector's data: a match's source is
      // then one subtraction, checked against 0.
      unsigned char *const buf = o.buf;
      size_t pos = o.size;
      // Last places where a step may start.
      const unsigned char *const inLimit = inEnd - stepInput;
      const size_t posLimit = o.end - stepRoom;
      const size_t windowEnd = o.end;
      size_t left = nSymbols - i - 8;  // symbols beyond 8 more
      refillFast(a);
      do {
        if (!(a.bits >> 63)) {
          // Up to 3 single literals, their bytes stored 8 at a time: with
          // 36 bits or more they fit (flags and bytes, 8 + 3 * 8 bits).
          // Longer rows, rare, take further steps.
          unsigned int room = literalFlagRoom(a.count);
          unsigned int cap = std::min(room, literalsPerStep);
          storeBigEndian64(buf + pos, literalBytes(a, room));
          unsigned int z = takeLiterals(a, room, cap);
          pos += z;
          left -= z;
          refillFast(a);
          if (!(a.bits >> 63))
            continue;
        }
        const LengthCode& l = c.lengthCodes[a.bits >> (64 - lengthIndexBits)];
        if (DECODER_UNLIKELY(l.bits == 0)) {
          if (!takeLiteralRun(a, inEnd, buf, pos, windowEnd))
            break;
          left--;
          continue;
        }
        uint64_t rest = a.bits << l.bits;
        const OffsetCode *oc;
        uint32_t d;
        uint32_t length;
        Lookahead after;  // the lookahead after the match
        if (DECODER_LIKELY(l.matchBits != 0)) {
          length = uint32_t(l.base);
          // The length entry names the offset code: the whole match is
          // in the lookahead (at most 26 bits of 36), refilled after it.
          oc = &c.offsetCodes[l.offsetIndex];
          d = fieldValue(rest, oc->shift, oc->base);
          after = { a.bits << l.matchBits, a.count - l.matchBits, a.next };
          refillFast(after);
        }
        else {
          // Refilled after the length, while the offset code is looked up.
          length = fieldValue(a.bits, 64 - l.bits, l.base);
          after = { rest, a.count - l.bits, a.next };
          refillFast(after);
          oc = &c.offsetCodes[l.offsetIndex + unsigned(rest >> l.offsetShift)];
          d = fieldValue(after.bits, oc->shift, oc->base);
          after.bits <<= oc->bits;
          after.count -= oc->bits;
        }
        if (DECODER_UNLIKELY(d > pos))
          break;
        size_t from = pos - d;
        if (DECODER_LIKELY(length <= shortMatchBytes && d >= 8)) {
          // The room for 32 bytes is in the step's room. Each part reads
          // only bytes in place: those before the match, and for the later
          // parts (at least their own width before them) the ones the
          // earlier parts wrote.
          if (DECODER_LIKELY(d >= 16)) {
            copy16(buf + pos, buf + from);
            copy16(buf + pos + 16, buf + from + 16);
          }
          else {
            for (size_t j = 0; j < shortMatchBytes; j += 8)
              copy8(buf + pos + j, buf + from + j);
          }
        }
        else if (DECODER_LIKELY(length <= 8)) {
          // A nearer source repeats its d bytes: one 8-byte store of the
          // pattern covers the match.
          uint64_t p = shortPattern(buf + pos, d);
          std::memcpy(buf + pos, &p, 8);
        }
        else {
          if (DECODER_UNLIKELY(windowEnd - pos < size_t(length) + 16))
            break;
          copyMatchWide(buf + pos, d, length);
        }
        a = after;
        pos += length;
        left--;
      } while (DECODER_LIKELY(a.next <= inLimit && ptrdiff_t(left) >= 0
                              && pos <= posLimit));
      la = a;
      o.size = pos;
      i = nSymbols - 8 - left;
    }

    // One symbol with every check, in the order of the stream layout: the
    // input end is found when a missing bit or byte is needed, the block
    // and offset limits right after the length and the offset are known.
    void decodeSymbolCareful(Lookahead& a, const unsigned char *inEnd,
                             BlockOutput& o, const BlockCodes& c,
                             const unsigned int offsetSlotBits[3])
    {
      refillCareful(a, inEnd);
      if (a.count == 0)
        throw Tamrovex::Exception(endOfDataMessage);
      if (!(a.bits >> 63)) {
        if (o.size >= o.end)
          throw Tamrovex::Exception(badDataMessage);
        unsigned int room = literalFlagRoom(a.count);
        if (a.count < room + 8)
          throw Tamrovex::Exception(endOfDataMessage);
        o.buf[o.size++] = (unsigned char) (literalBytes(a, room) >> 56);
        takeLiterals(a, room, 1);
        return;
      }
      unsigned int ones = unsigned(__builtin_clzll(~a.bits | 1U));
      if (std::min(ones + 1, 9U) > a.count)
        throw Tamrovex::Exception(endOfDataMessage);
      if (ones >= 9) {
        // A literal run: its bytes follow the bit bytes read so far.
        if (a.count < 17)
          throw Tamrovex::Exception(endOfDataMessage);
        size_t length = size_t((a.bits << 9) >> 56) + 17;
        a.bits <<= 17;
        a.count -= 17;
        if (o.size + length > o.end)
          throw Tamrovex::Exception(badDataMessage);
        const unsigned char *p = a.next - (a.count >> 3);
        size_t n = std::min(length, size_t(inEnd - p));
        std::memcpy(o.buf + o.size, p, n);
        o.size += n;
        a.next = p + n;
        a.count &= 7;
        a.bits &= ~(~uint64_t(0) >> a.count);
        if (n < length)
          throw Tamrovex::Exception(endOfDataMessage);
        return;
      }
      const LengthCode& l = c.lengthSlots[ones - 1];
      if (l.bits > a.count)
        throw Tamrovex::Exception(endOfDataMessage);
      uint32_t length = fieldValue(a.bits, 64 - l.bits, l.base);
      if (o.size + length > o.end)
        throw Tamrovex::Exception(badDataMessage);
      uint64_t rest = a.bits << l.bits;
      unsigned int restCount = a.count - l.bits;
      unsigned int row = offsetRowOf(length);
      if (offsetSlotBits[row] > restCount)
        throw Tamrovex::Exception(endOfDataMessage);
      const OffsetCode& oc =
          c.offsetCodes[row * 32
                        + unsigned(rest >> (64 - offsetSlotBits[row]))];
      if (oc.bits > restCount)
        throw Tamrovex::Exception(endOfDataMessage);
      uint32_t d = fieldValue(rest, oc.shift, oc.base);
      if (d > o.size)
        throw Tamrovex::Exception(badDataMessage);
      a.bits = rest << oc.bits;
      a.count = restCount - oc.bits;
      if (o.end - o.size >= size_t(length) + 16)
        copyMatchWide(o.buf + o.size, d, length);
      else
        copyMatchExact(o.buf + o.size, d, length);
      o.size += length;
    }

  }  // namespace

  bool Decompressor::decompressDataBlock(std::vector<unsigned char>& out)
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
    // A compressed block is written into a window of 65536 bytes past the
    // current end, a stored one into just its bytes; on any exit the vector
    // is cut back to the bytes written.
    BlockOutput o = { out.data(), outSize, outSize };
    bool isLastBlock = false;
    try {
      size_t nSymbols = size_t(readBits(16)) + 1;
      isLastBlock = readBits(1);
      bool isCompressed = readBits(1);
      if (!isCompressed) {
        size_t n = std::min(nSymbols, inputBufferSize - inputBufferPosition);
        out.resize(outSize + n);
        std::memcpy(out.data() + outSize, inputBuffer + inputBufferPosition, n);
        o.size += n;
        inputBufferPosition += n;
        if (n < nSymbols)
          throw Exception(endOfDataMessage);
      }
      else {
        out.resize(outSize + maxBlockBytes);
        o = BlockOutput{ out.data(), outSize, outSize + maxBlockBytes };
        readDecodeTables();
        BlockCodes codes;
        const unsigned int *offsetTables[3] = { offs1DecodeTable,
                                                offs2DecodeTable,
                                                offs3DecodeTable };
        const unsigned int offsetSlotBits[3] = {
          2, 3, (unsigned int) offs3PrefixSize
        };
        buildBlockCodes(codes, lengthDecodeTable, offsetTables, offsetSlotBits);
        // The bit register becomes the start of the lookahead.
        unsigned int sr = shiftRegister;
        unsigned int cnt = 7U - unsigned(__builtin_ctz(sr));
        Lookahead a = { cnt ? uint64_t(sr >> (8 - cnt)) << (64 - cnt) : 0, cnt,
                        inputBuffer + inputBufferPosition };
        const unsigned char *inEnd = inputBuffer + inputBufferSize;
        size_t i = 0;
        while (i < nSymbols) {
          decodeFast(a, inEnd, o, i, nSymbols, codes);
          if (i < nSymbols) {
            decodeSymbolCareful(a, inEnd, o, codes, offsetSlotBits);
            i++;
          }
        }
        // And back: the whole bytes in the lookahead are unread.
        inputBufferPosition = size_t(a.next - inputBuffer) - (a.count >> 3);
        cnt = a.count & 7;
        uint32_t regBits = cnt ? uint32_t(a.bits >> (64 - cnt)) : 0U;
        shiftRegister =
            (unsigned char) ((regBits << (8 - cnt)) | (0x80U >> cnt));
      }
    }
    catch (...) {
      out.resize(o.size);
      throw;
    }
    out.resize(o.size);
    if (o.size > maxOutputBytes)
      throw Exception(badDataMessage);
    return isLastBlock;
  }

  void Decompressor::decompressData(std::vector<unsigned char>& out,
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

  void decompressData(std::vector<unsigned char>& out, const unsigned char *in,
                      size_t n)
  {
    Decompressor decompressor;
    decompressor.decompressData(out, in, n);
  }

}  // namespace Tamrovex
