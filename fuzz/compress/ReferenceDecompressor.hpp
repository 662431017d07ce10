#ifndef TAMROVEX_FUZZ_COMPRESS_REFERENCEDECOMPRESSOR_HPP
#define TAMROVEX_FUZZ_COMPRESS_REFERENCEDECOMPRESSOR_HPP

// Reference copy of the stream decoder, frozen as it was at commit aa1a510
// (compress/Decompressor.*), kept as the oracle of the differential checks
// (tests/compress/slow_test_decoder_differential.cpp and
// fuzz/compress/fuzz_decompress_diff.cpp). It is not part of any library of
// the programs; change it only to follow an intended change of the decoder's
// results. The only departures from the copy are the names (namespace
// TamrovexReference, class ReferenceDecompressor, referenceDecompressData)
// and the decoder state being protected instead of private, so that a test
// can walk the blocks of a stream through a subclass.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TamrovexReference {

  class ReferenceDecompressor {
   public:
    ReferenceDecompressor();
    virtual ~ReferenceDecompressor();
    // Clears 'out', then decodes the whole stream of n bytes at 'in' into it.
    // A null 'in' or n = 0 is the empty stream and leaves 'out' empty.
    // Throws Exception "unexpected end of compressed data" when a bit or a
    // literal byte is needed past the end, "error in compressed data" for any
    // other fault; 'out' then holds what was decoded before the fault.
    virtual void decompressData(std::vector<unsigned char>& out,
                                const unsigned char *in, size_t n);

   protected:
    // 0 ... 32 bits, most significant first; readBits(0) consumes nothing.
    uint32_t readBits(size_t n);
    unsigned char readLiteralByte();
    unsigned int readBit_();
    // A match length, or a literal count with bit 31 set.
    uint32_t readMatchLength();
    // Base of 'slot' plus its extra bits; 'table' holds (base, bits) pairs.
    uint32_t readLZMatchParameter(unsigned char slot,
                                  const unsigned int *table);
    void readDecodeTables();
    // Decodes one block; returns true if it was the last one.
    bool decompressDataBlock(std::vector<unsigned char>& out);

   protected:
    // Each table is a list of (base, extra-bit count) pairs.
    unsigned int lengthDecodeTable[8 * 2];
    unsigned int offs1DecodeTable[4 * 2];
    unsigned int offs2DecodeTable[8 * 2];
    unsigned int offs3DecodeTable[32 * 2];
    size_t offs3PrefixSize;
    // Unused bits of the current bit byte followed by a single 1 marker bit;
    // 0x80 means no bits left.
    unsigned char shiftRegister;
    const unsigned char *inputBuffer;
    size_t inputBufferSize;
    size_t inputBufferPosition;
  };

  // Decodes a whole compressed stream into 'out' (see
  // ReferenceDecompressor::decompressData for the rules and failures).
  void referenceDecompressData(std::vector<unsigned char>& out,
                               const unsigned char *in, size_t n);

}  // namespace TamrovexReference

#endif  // TAMROVEX_FUZZ_COMPRESS_REFERENCEDECOMPRESSOR_HPP
