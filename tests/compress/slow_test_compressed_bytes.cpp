// Pins the exact compressed bytes (by hash) of fixed inputs, so that a
// change of the compressor's output cannot pass unnoticed, and checks that
// the output does not depend on the number of worker threads. Also the
// large round trips.

#include "compress/Compressor.hpp"
#include "compress/Decompressor.hpp"
#include "TestData.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

  typedef std::vector<unsigned char> Bytes;
  using namespace TestData;

  Bytes compress(const Bytes& in, size_t maxWorkers)
  {
    Bytes out;
    Tamrovex::compressData(out, in.data(), in.size(), maxWorkers);
    return out;
  }

  Bytes decompress(const Bytes& in)
  {
    Bytes out;
    Tamrovex::decompressData(out, in.data(), in.size());
    return out;
  }

  struct PinnedCase {
    const char *name;
    Bytes data;
    size_t compressedSize;
    uint64_t compressedHash;
  };

  void checkPinned(const PinnedCase& c)
  {
    Bytes four = compress(c.data, 4);
    Bytes one = compress(c.data, 1);
    EXPECT_EQ(one, four) << c.name << ": output depends on the workers";
    EXPECT_EQ(decompress(four), c.data) << c.name;
    EXPECT_EQ(four.size(), c.compressedSize) << c.name;
    EXPECT_EQ(hashBytes(four), c.compressedHash)
        << c.name << ": 0x" << std::hex << hashBytes(four);
  }

}  // namespace

TEST(CompressedBytes, GeneratedInputs)
{
  const PinnedCase cases[] = {
    { "text 600000", textBytes(600000, 1), 96400, 0x5db8c9f06469448aULL },
    { "repetitive 300000", repetitiveBytes(300000, 2), 9658,
      0x815ddce2f730d2e2ULL },
    { "runs 400000", runBytes(400000, 3), 301, 0xf10fd324927bbbafULL },
    { "random 140000", randomBytes(140000, 4), 140008, 0xea94892915e9d1f8ULL },
  };
  for (const PinnedCase& c : cases)
    checkPinned(c);
}

TEST(CompressedBytes, CbiosRomArchive)
{
  Bytes archive = romArchive("/usr/share/cbios");
  if (archive.empty())
    GTEST_SKIP() << "no ROM images in /usr/share/cbios";
  PinnedCase c = { "cbios archive", archive, 18458, 0x84e850a451c3694bULL };
  checkPinned(c);
}

TEST(CompressedBytes, RoundTripsAtBlockAndGroupLimits)
{
  // 131073 bytes: two workers, the second compressing a single one-byte
  // block, which is the last block.
  for (size_t n : { size_t(65536), size_t(65537), size_t(131072),
                    size_t(131073), size_t(600000), size_t(1048576 + 3) }) {
    for (int kind = 0; kind < 3; kind++) {
      Bytes in =
          (kind == 0 ? randomBytes(n, 9)
                     : (kind == 1 ? textBytes(n, 10) : repetitiveBytes(n, 11)));
      Bytes out = compress(in, 4);
      EXPECT_EQ(decompress(out), in) << kind << " " << n;
      if (kind == 0) {
        // Random data: stored blocks, 3 header bytes per 64 KiB block.
        EXPECT_LE(out.size(), n + 1 + 3 * ((n + 65535) / 65536));
      }
    }
  }
}
