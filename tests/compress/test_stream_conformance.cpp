// Compressed stream reader against streams assembled by hand, bit by bit,
// from the layout in doc/compressed-stream.md: every header and table field,
// each symbol form, the check byte, the limits, the two failure messages with
// the bytes decoded before the fault, and how the output vector is reserved.
// The expected bytes were worked out from the layout, not by running the
// decoder.

#include "compress/Compressor.hpp"
#include "compress/Decompressor.hpp"
#include "common/Exception.hpp"
#include "tests/compress/StreamBuilder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

  typedef std::vector<unsigned char> Bytes;

  const char *const endMsg = "unexpected end of compressed data";
  const char *const badMsg = "error in compressed data";

  Bytes fromHex(const char *s)
  {
    Bytes b;
    for (size_t i = 0; s[i] != '\0' && s[i + 1] != '\0'; i += 2)
      b.push_back(
          (unsigned char) std::stoul(std::string(s + i, 2), nullptr, 16));
    return b;
  }

  std::string toHex(const Bytes& b)
  {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
      s += digits[c >> 4];
      s += digits[c & 15];
    }
    return s;
  }

  struct Decoded {
    Bytes out;
    std::string error;  // "" when decoding succeeded
  };

  Decoded decode(const Bytes& in, Bytes out = Bytes())
  {
    Decoded r;
    r.out.swap(out);
    try {
      Tamrovex::decompressData(r.out, in.data(), in.size());
    }
    catch (Tamrovex::Exception& e) {
      r.error = e.what();
    }
    return r;
  }

  struct GoldenStream {
    const char *what;
    const char *stream;
    const char *output;  // everything decoded, also before a fault
    const char *error;   // nullptr: the stream is valid
  };

  // Compressed blocks below share "all-zero tables" (prefix size 2, every
  // slot 0 extra bits) unless said otherwise: length slot k is length k + 1,
  // offset slot j is offset j + 1.
  const GoldenStream goldenStreams[] = {
    { "empty stream", "", "", nullptr },
    { "stored \"abc\": count 2 over two bit bytes, flags in a third",
      "d3000280616263", "616263", nullptr },
    { "check byte alone, no block", "95", "", endMsg },
    { "stored block of 2, then the last stored block of 1; the second "
      "header takes the old bit byte's 6 free bits and a new bit byte",
      "790001000102002003", "010203", nullptr },
    { "stored block without the last-block flag, nothing after it",
      "9500000041", "41", endMsg },
    { "stored block of 3 with only 2 literal bytes", "1f0002806162", "6162",
      endMsg },
    { "byte left over after the last block", "a600028061626300", "616263",
      badMsg },
    { "1 in the lowest unused bit of the last bit byte", "ab000281616263",
      "616263", badMsg },
    { "1 in the first unused bit of the last bit byte", "d20002a0616263",
      "616263", badMsg },
    { "compressed: literal, length-1 match (2-bit offset slot), length-2 "
      "match (3-bit offset slot)",
      "5f0002c00000000000000000000000045a60", "5a5a5a5a", nullptr },
    { "compressed: one literal, the tables end mid-byte",
      "0a0000c00000000000000000000000005a", "5a", nullptr },
    { "compressed: byte left over", "1e0000c00000000000000000000000005a00",
      "5a", badMsg },
    { "compressed: 1 in an unused bit of the last bit byte",
      "8b0000c00000000000000000000000015a", "5a", badMsg },
    // Two literals, then length slots 0 ... 7 (prefixes 10 ... 111111110)
    // each with offset slot 1 (offset 2), for each long-offset prefix size.
    { "every length slot, prefix size 2",
      "2d0009c0000000000000000000000002102071e7cfcfe7f9ff20",
      "102010201020102010201020102010201020102010201020102010201020102010201020"
      "1020",
      nullptr },
    { "every length slot, prefix size 3",
      "cd0009d00000000000000000000000000002102071e3e3f1fc7f8ff880",
      "102010201020102010201020102010201020102010201020102010201020102010201020"
      "1020",
      nullptr },
    { "every length slot, prefix size 4",
      "930009e0000000000000000000000000000000000002102071e1f0fc3f87f87fc2",
      "102010201020102010201020102010201020102010201020102010201020102010201020"
      "1020",
      nullptr },
    { "every length slot, prefix size 5",
      "e30009f00000000000000000000000000000000000000000000000000002102071e0f83f"
      "07f07f83fe08",
      "102010201020102010201020102010201020102010201020102010201020102010201020"
      "1020",
      nullptr },
    { "prefix size 5: literals 00 ... 1f, length 3 from slot 31 (offset "
      "32), length 3 from slot 0",
      "640021f0000000000000000000000000000000000000000000000000000000010203"
      "000405060708090a0b000c0d0e0f10111213001415161718191a1b0e1c1d1e1fff00",
      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f00010202"
      "0202",
      nullptr },
    // Length bits 1 ... 8 (bases 1 3 7 15 31 ...), length-1 offset bits
    // 1 0 2 0 (bases 1 3 4 8), length-2 offset bits 0 ... 7 (bases 1 2 4 8
    // 16 ...), long offset bits 3 2 1 0 (bases 1 9 13 15). Symbols: a run of
    // 20 literals 64 ... 77; L 1 D 7; L 2 D 13; L 6 D 11; L 12 D 15; L 15
    // D 8; literal ee.
    { "extra bits in every table",
      "0a0006c123456781020012345673210ff81c6465666768696a6b6c6d6e6f70717273"
      "74757677baeedbafe038ee",
      "6465666768696a6b6c6d6e6f7071727374757677716c6d707172737475727374757677"
      "716c6d7071727677716c6d7071727677716c6d7071ee",
      nullptr },
    // All 15 bits, prefix size 5: literal 33, L 5 D 1, L 2 D 6 (the whole
    // output so far).
    { "15 extra bits in every slot",
      "fd0002fffffffffffffffffffffffffffffffffffffffffffffffffffff4330010000020"
      "00200028",
      "3333333333333333", nullptr },
    { "15 extra bits: offset 2 after one byte of output",
      "ed0001fffffffffffffffffffffffffffffffffffffffffffffffffffff43300000002",
      "33", badMsg },
    // Runs: r = 0 (17 bytes 00 ... 10), r = 255 (272 bytes 7 x i), literal 99.
    { "literal runs of 17 and 272 bytes",
      "8e0002c000000000000000000000000ff807000102030405060708090a0b0c0d0e0f10"
      "fffc00070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9e0"
      "e7eef5fc030a11181f262d343b424950575e656c737a81888f969da4abb2b9c0c7ced5"
      "dce3eaf1f8ff060d141b222930373e454c535a61686f767d848b9299a0a7aeb5bcc3ca"
      "d1d8dfe6edf4fb020910171e252c333a41484f565d646b727980878e959ca3aab1b8bf"
      "c6cdd4dbe2e9f0f7fe050c131a21282f363d444b525960676e757c838a91989fa6adb4"
      "bbc2c9d0d7dee5ecf3fa01080f161d242b323940474e555c636a71787f868d949ba2a9"
      "b0b7bec5ccd3dae1e8eff6fd040b121920272e353c434a51585f666d747b828990979e"
      "a5acb3bac1c8cfd6dde4ebf2f900070e151c232a31383f464d545b626999",
      nullptr, nullptr },  // output: runsOutput()
    // Long offset bits 0 0 0 4: slot 3 covers offsets 4 ... 19.
    { "offset equal to the output size copies from the first byte",
      "890005c000000000000000000000004068656c6c766f20", "68656c6c6f68656c",
      nullptr },
    { "offset one more than the output size",
      "f30005c000000000000000000000004068656c6c766f40", "68656c6c6f", badMsg },
    { "match before any output", "0a0000c0000000000000000000000008", "",
      badMsg },
    { "length 4 match reaching into the previous (stored) block",
      "2d0002000708090030000000000000000000000003d0", "07080907080907",
      nullptr },
    { "length 5, offset 1 repeats the last byte",
      "f00001c000000000000000000000000742c0", "424242424242", nullptr },
    // Length slots all 15 bits: slot 7 starts at 229377.
    { "one match longer than a block",
      "8a0001cffffffff0000000000000000701f80000", "01", badMsg },
  };

  Bytes runsOutput()
  {
    Bytes b;
    for (int i = 0; i < 17; i++)
      b.push_back((unsigned char) i);
    for (int i = 0; i < 272; i++)
      b.push_back((unsigned char) (i * 7));
    b.push_back(0x99);
    return b;
  }

  Bytes streamOf(const GoldenStream& g)
  {
    return fromHex(g.stream);
  }

  Bytes outputOf(const GoldenStream& g)
  {
    return g.output ? fromHex(g.output) : runsOutput();
  }

}  // namespace

TEST(StreamConformance, GoldenStreamsDecodeToTheirBytesOrMessage)
{
  for (const GoldenStream& g : goldenStreams) {
    SCOPED_TRACE(g.what);
    Decoded r = decode(streamOf(g));
    EXPECT_EQ(r.error, g.error ? g.error : "");
    EXPECT_EQ(toHex(r.out), toHex(outputOf(g)));
  }
}

TEST(StreamConformance, EmptyInputIsEmptyDataEvenIntoAUsedVector)
{
  static const unsigned char someBytes[] = { 0xD3, 0x00 };
  struct {
    const unsigned char *in;
    size_t n;
  } inputs[] = { { nullptr, 0 }, { someBytes, 0 }, { nullptr, 2 } };
  for (const auto& c : inputs) {
    Bytes out = { 1, 2, 3 };
    EXPECT_NO_THROW(Tamrovex::decompressData(out, c.in, c.n));
    EXPECT_TRUE(out.empty());
  }
}

// A single changed bit anywhere, check byte included, is always caught by
// the check, before anything is decoded.
TEST(StreamConformance, EveryOneBitChangeFailsTheCheck)
{
  for (const GoldenStream& g : goldenStreams) {
    if (g.error || g.stream[0] == '\0')
      continue;
    SCOPED_TRACE(g.what);
    Bytes s = streamOf(g);
    for (size_t i = 0; i < s.size(); i++) {
      for (int bit = 0; bit < 8; bit++) {
        Bytes t = s;
        t[i] ^= (unsigned char) (1 << bit);
        Decoded r = decode(t);
        ASSERT_EQ(r.error, badMsg) << "byte " << i << " bit " << bit;
        ASSERT_TRUE(r.out.empty()) << "byte " << i << " bit " << bit;
      }
    }
  }
}

// Any byte after "abc" fails. 56 alone leaves the running check where it was,
// so that stream passes the check and fails on the unread byte, after
// decoding "abc".
TEST(StreamConformance, AnyAppendedByteFails)
{
  for (unsigned int x = 0; x < 256; x++) {
    Bytes s = fromHex("d3000280616263");
    s.push_back((unsigned char) x);
    Decoded r = decode(s);
    EXPECT_EQ(r.error, badMsg) << x;
    EXPECT_EQ(toHex(r.out), x == 0x56 ? "616263" : "") << x;
  }
}

// Every shorter stream, with its check byte made right, runs out of input;
// what was decoded is a prefix of the full output.
TEST(StreamConformance, EveryTruncationRunsOutOfInput)
{
  for (const GoldenStream& g : goldenStreams) {
    if (g.error || g.stream[0] == '\0')
      continue;
    SCOPED_TRACE(g.what);
    Bytes s = streamOf(g);
    Bytes full = outputOf(g);
    for (size_t n = 1; n < s.size(); n++) {
      Bytes cut =
          StreamBuilder::withCheckByte(Bytes(s.begin() + 1, s.begin() + n));
      Decoded r = decode(cut);
      ASSERT_EQ(r.error, endMsg) << n << " bytes";
      ASSERT_LE(r.out.size(), full.size());
      ASSERT_TRUE(std::equal(r.out.begin(), r.out.end(), full.begin())) << n;
    }
  }
}

// Block totals: a literal and a 65534-byte match, then a last symbol whose
// byte count lands on 65536 (allowed) or beyond it (refused before any of
// it is written). Also the largest stored block.
TEST(StreamConformance, BlockByteTotalLimit)
{
  struct {
    const char *what;
    const char *stream;
    size_t nBytes;  // bytes 61 decoded
    const char *error;
  } cases[] = {
    { "match of 1 ends at 65536",
      "e00002cff0000000000000000000000661fffa400000", 65536, nullptr },
    { "match of 2 ends at 65537",
      "5b0002cff0000000000000000000000661fffa400040", 65535, badMsg },
    { "run of 17 literals past 65536",
      "350002cff0000000000000000000000661fffa7fc0000101010101010101010101010101"
      "010101",
      65535, badMsg },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded r = decode(fromHex(c.stream));
    EXPECT_EQ(r.error, c.error ? c.error : "");
    EXPECT_EQ(r.out, Bytes(c.nBytes, 0x61));
  }

  StreamBuilder w;
  w.header(65536, true, false);
  Bytes expected;
  for (size_t i = 0; i < 65536; i++) {
    expected.push_back((unsigned char) (i * 31));
    w.literal(expected.back());
  }
  Bytes s = w.finish();
  EXPECT_EQ(toHex(Bytes(s.begin() + 1, s.begin() + 4)), "ffff80");
  Decoded r = decode(s);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out, expected);
}

namespace {

  // 'nBlocks' compressed blocks of 65536 bytes each: "z" and a 65535-byte
  // match, then single 65536-byte matches; optionally one more block that
  // adds a single byte.
  Bytes longStream(size_t nBlocks, bool oneMoreByte)
  {
    StreamBuilder w;
    for (size_t i = 0; i < nBlocks; i++) {
      bool isLast = (i + 1 == nBlocks && !oneMoreByte);
      w.header(i == 0 ? 2 : 1, isLast, true).longLengthTables();
      if (i == 0)
        w.bits(0, 1).literal('z').runOfLastByte(65535);
      else
        w.runOfLastByte(65536);
    }
    if (oneMoreByte)
      w.header(1, true, true).longLengthTables().runOfLastByte(1);
    return w.finish();
  }

}  // namespace

TEST(StreamConformance, TotalOutputLimitIs64MiB)
{
  Decoded r = decode(longStream(1024, false));
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.out.size(), size_t(67108864));
  EXPECT_EQ(r.out.front(), 'z');
  EXPECT_EQ(r.out.back(), 'z');
  r = Decoded();
  r = decode(longStream(1024, true));
  EXPECT_EQ(r.error, badMsg);
}

// Before each block the output is given room for 65536 more bytes, growing to
// ((size + size / 4) OR 0xFFFF) + 1 when it has less; a vector that already
// has room keeps its storage.
TEST(StreamConformance, OutputReservedBeforeEachBlock)
{
  struct {
    size_t nBlocks;
    size_t capacity;
  } cases[] = {
    { 1, 65536 },   // empty vector: (0 | FFFF) + 1
    { 3, 196608 },  // 131072 + 32768 -> 196608, not doubled
    { 6, 393216 },  // 393216 at 5 blocks is room for the 6th
    { 7, 524288 },  // 393216 + 98304 -> 524288, not 458752
  };
  for (const auto& c : cases) {
    Decoded r = decode(longStream(c.nBlocks, false));
    EXPECT_EQ(r.error, "") << c.nBlocks;
    EXPECT_EQ(r.out.size(), c.nBlocks * 65536);
    EXPECT_EQ(r.out.capacity(), c.capacity) << c.nBlocks << " blocks";
  }

  Bytes used(1000, 0xAA);
  used.reserve(300000);
  const unsigned char *storage = used.data();
  Decoded r = decode(fromHex("d3000280616263"), std::move(used));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(toHex(r.out), "616263");
  EXPECT_EQ(r.out.capacity(), size_t(300000));
  EXPECT_EQ(r.out.data(), storage);
}

// The writer's side of the same layout: short inputs are stored blocks.
TEST(StreamConformance, CompressorWritesStoredBlocksForShortInputs)
{
  struct {
    const char *input;
    const char *stream;
  } cases[] = {
    { "", "" },
    { "78", "e700008078" },
    { "616263", "d3000280616263" },
  };
  for (const auto& c : cases) {
    Bytes in = fromHex(c.input);
    Bytes out = { 9 };
    Tamrovex::compressData(out, in.data(), in.size());
    EXPECT_EQ(toHex(out), c.stream) << c.input;
  }
}
