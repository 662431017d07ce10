#ifndef TAMROVEX_COMPRESS_COMPRESSOR_M2_HPP
#define TAMROVEX_COMPRESS_COMPRESSOR_M2_HPP

// Block compressor: turns one block of at most 65536 bytes into the code
// words of the compressed stream (doc/compressed-stream.md). A code word is
// either a bit field (bit 31 clear, bits 24 ... 30 the number of bits, the
// value below) or literal bytes (bit 31 set, bits 24 ... 30 eight times the
// number of bytes, the bytes below, first one highest).

#include "compress/EncodeTable.hpp"
#include "compress/LZSearchTable.hpp"
#include "compress/LiteralRunWindow.hpp"
#include "compress/ParseRangeMinimum.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tamrovex {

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
    // group must be compressed in order; when the block before was the
    // last of the previous group of the same buffer, the search goes on
    // from that group's, so a buffer's bytes must not change while its
    // blocks are compressed.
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
    // Whether the layouts of the four tables, as a pass starts from them,
    // are those that an earlier pass of the block started from (then sets
    // isRepeatingPass); otherwise records them.
    bool isRepeatedState_();
    static const size_t lengthPrefixSizeTable[8];
    static const size_t offs3SlotCntTable[4];
    Vi128Radazuvo::EncodeTable lengthEncodeTable;
    Vi128Radazuvo::EncodeTable offs1EncodeTable;
    Vi128Radazuvo::EncodeTable offs2EncodeTable;
    Vi128Radazuvo::EncodeTable offs3EncodeTable;
    size_t offs3SlotCnt;
    size_t offs3PrefixSize;
    Vi128Radazuvo::LZSearchTable *searchTable;
    // The block compressed last (null when none, or after a failure).
    const unsigned char *lastBuf;
    size_t lastBufSize;
    size_t lastBlockEnd;
    // Parse work areas, one entry per position of the block plus one.
    std::vector<LZMatchParameters> matchParams;
    std::vector<size_t> bitCounts;
    std::vector<unsigned int> offsSums;
    // The layouts each pass of the current block started from.
    std::vector<std::vector<uint8_t>> passStates;
    bool isRepeatingPass;
    // The cheapest positions of the parse (see ParseRangeMinimum.hpp).
    ParseRangeMinimum rangeMinimum;
    // The cheapest literal run of the parse (see LiteralRunWindow.hpp).
    LiteralRunWindow literalRuns;
    // Per pass: cost of each length up to 128, and the shortest length of
    // the run of equal costs that each length belongs to; per position: its
    // list.
    size_t lengthSizes[129];
    size_t lengthRunStart[129];
    size_t entryLengths[130];
    size_t entryOffsets[130];
    size_t entryOffsSizes[130];
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_COMPRESS_COMPRESSOR_M2_HPP
