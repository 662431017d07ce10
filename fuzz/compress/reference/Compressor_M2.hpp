#ifndef TAMROVEX_FUZZ_COMPRESS_REFERENCE_COMPRESSOR_M2_HPP
#define TAMROVEX_FUZZ_COMPRESS_REFERENCE_COMPRESSOR_M2_HPP

// Frozen reference copy of compress/Compressor_M2.hpp (commit c6cedbb), the
// oracle of the compressor's reference checks
// (tests/compress/test_reference_compressor.cpp,
// fuzz/compress/fuzz_compress_reference.cpp). Only the namespace
// (TamrovexReference) and the include paths differ from that copy; it is
// part of no library of the programs. Change it only to follow an intended
// change of the compressor's output.

// Block compressor: turns one block of at most 65536 bytes into the code
// words of the compressed stream (doc/compressed-stream.md). A code word is
// either a bit field (bit 31 clear, bits 24 ... 30 the number of bits, the
// value below) or literal bytes (bit 31 set, bits 24 ... 30 eight times the
// number of bytes, the bytes below, first one highest).

#include "fuzz/compress/reference/EncodeTable.hpp"
#include "fuzz/compress/reference/LZSearchTable.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TamrovexReference {

  class Compressor_M2 {
   public:
    struct LZMatchParameters {
      uint32_t offset;  // 0: literals
      uint32_t length;  // match length, or number of literals
      LZMatchParameters()
        : offset(0),
          length(1)
      {
      }
    };
    Compressor_M2();
    virtual ~Compressor_M2();
    // Compresses bytes offs ... offs + n - 1 of buf (n = min(nBytes,
    // bufSize - offs)) into 'out' as one block, compressed or stored,
    // whichever is smaller. The match search runs when offs is a multiple
    // of 131072 and covers that whole 128 KiB group, so the blocks of a
    // group must be compressed in order.
    void compressDataBlock(std::vector<unsigned int>& out,
                           const unsigned char *buf, size_t offs, size_t nBytes,
                           size_t bufSize, bool isLastBlock,
                           bool fastMode = true);

   protected:
    // One pass over a block at 'offs' within the group starting at 'buf':
    // parse, statistics and (unless firstPass) the codes; returns the number
    // of symbols written.
    size_t compressData(std::vector<unsigned int>& out,
                        const unsigned char *buf, size_t offs, size_t nBytes,
                        bool firstPass, bool fastMode);
    void optimizeMatches(LZMatchParameters *matchTable, size_t *bitCountTable,
                         unsigned int *offsSumTable, size_t offs,
                         size_t nBytes);
    void optimizeMatches_noStats(LZMatchParameters *matchTable,
                                 size_t *bitCountTable, size_t offs,
                                 size_t nBytes);
    void writeRepeatCode(std::vector<unsigned int>& out, size_t offset,
                         size_t length);

   private:
    static const size_t lengthPrefixSizeTable[8];
    static const size_t offs3SlotCntTable[4];
    TamrovexReference::EncodeTable lengthEncodeTable;
    TamrovexReference::EncodeTable offs1EncodeTable;
    TamrovexReference::EncodeTable offs2EncodeTable;
    TamrovexReference::EncodeTable offs3EncodeTable;
    size_t offs3SlotCnt;
    size_t offs3PrefixSize;
    TamrovexReference::LZSearchTable *searchTable;
    // Parse work areas, one entry per position of the block plus one.
    std::vector<LZMatchParameters> matchParams;
    std::vector<size_t> bitCounts;
    std::vector<unsigned int> offsSums;
    // Per pass: cost of each length up to 128; per position: its list.
    size_t lengthSizes[129];
    size_t entryLengths[130];
    size_t entryOffsets[130];
    size_t entryOffsSizes[130];
  };

}  // namespace TamrovexReference

#endif  // TAMROVEX_FUZZ_COMPRESS_REFERENCE_COMPRESSOR_M2_HPP
