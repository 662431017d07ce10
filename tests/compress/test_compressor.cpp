// Compression driver and block compressor: exact bytes where the format
// fixes them, round trips through the decoder, and the same output whatever
// the number of workers.

#include "compress/Compressor.hpp"
#include "compress/Decompressor.hpp"
#include "common/Exception.hpp"
#include "TestData.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

  typedef std::vector<unsigned char> Bytes;

  Bytes compress(const Bytes& in, size_t maxWorkers = 4)
  {
    Bytes out;
    Tamrovex::compressData(out, in.empty() ? nullptr : in.data(), in.size(),
                           maxWorkers);
    return out;
  }

  Bytes decompress(const Bytes& in)
  {
    Bytes out;
    Tamrovex::decompressData(out, in.data(), in.size());
    return out;
  }

}  // namespace

TEST(Compressor, EmptyAndThreeByteInputs)
{
  EXPECT_TRUE(compress(Bytes()).empty());
  Bytes out = { 9, 9 };
  Tamrovex::compressData(out, nullptr, 10);
  EXPECT_TRUE(out.empty());
  // Three bytes cannot beat 8 * 3 + 18 bits: a stored block.
  EXPECT_EQ(compress(Bytes({ 'a', 'b', 'c' })),
            Bytes({ 0xD3, 0x00, 0x02, 0x80, 0x61, 0x62, 0x63 }));
  // Equal bytes too short to win are stored as well.
  Bytes aaa = compress(Bytes(3, 'a'));
  EXPECT_EQ(aaa.size(), size_t(7));
  EXPECT_EQ(decompress(aaa), Bytes(3, 'a'));
}

TEST(Compressor, EqualBytesBecomeOneLiteralAndDistanceOneMatches)
{
  Bytes in(65536, 0x5A);
  Bytes out = compress(in);
  EXPECT_LT(out.size(), size_t(40));
  EXPECT_EQ(decompress(out), in);
  // One compressed last block: the header holds the number of symbols, and
  // the first symbol is a single literal (bit 0) followed by the byte.
  ASSERT_GE(out.size(), size_t(4));
  unsigned int nSymbols = (unsigned int) (out[1] << 8 | out[2]) + 1;
  EXPECT_LT(nSymbols, 8U);
  EXPECT_EQ(out[3] & 0xC0, 0xC0);  // last block, compressed
}

TEST(Compressor, RoundTripsAtGroupAndBlockBoundaries)
{
  using namespace TestData;
  typedef Bytes (*Generator)(size_t, uint32_t);
  const struct {
    const char *name;
    Generator make;
  } kinds[] = { { "random", randomBytes },
                { "text", textBytes },
                { "repetitive", repetitiveBytes } };
  // The sizes around the block and group limits are in
  // slow_test_compressed_bytes.cpp.
  for (size_t n : { size_t(0), size_t(1), size_t(2), size_t(17), size_t(300),
                    size_t(5000) }) {
    for (const auto& kind : kinds) {
      Bytes in = kind.make(n, uint32_t(n) + 7);
      Bytes out = compress(in);
      EXPECT_EQ(decompress(out), in) << kind.name << " " << n;
      if (n >= 300 && kind.make != randomBytes) {
        EXPECT_LT(out.size(), in.size() * 3 / 4 + 8) << kind.name << " " << n;
      }
      // Incompressible data costs at most the block headers.
      EXPECT_LE(out.size(), in.size() + 1 + 3 * (n / 65536 + 1));
    }
  }
}
