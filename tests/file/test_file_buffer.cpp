// File::Buffer: the byte encodings of every value type, growth, positioning
// and the end-of-data errors.

#include "file/File.hpp"
#include "tests/support/Failures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using Tamrovex::File;

using TestFailures::messageOf;

namespace {

  // The result is a snapshot of the whole contents, whatever the read position is. Because the
  // buffer is passed const, a test can call this between two operations without disturbing the
  // state it checks.
  std::vector<unsigned char> bytesOf(const File::Buffer& b)
  {
    // An empty buffer has a null data pointer, so it is turned into an empty vector here and no
    // range is built from null.
    if (!b.getData())
      return std::vector<unsigned char>();
    return std::vector<unsigned char>(b.getData(),
                                      b.getData() + b.getDataSize());
  }

  std::string hexOf(const std::vector<unsigned char>& v)
  {
    std::string s;
    // Four characters is the exact need: a space, two hex digits and the terminating zero. The
    // first byte gets no space, so the result compares directly with literals such as "FF FE".
    char tmp[4];
    for (size_t i = 0; i < v.size(); i++) {
      std::snprintf(tmp, sizeof(tmp), i ? " %02X" : "%02X", v[i]);
      s += tmp;
    }
    return s;
  }

}  // namespace

TEST(FileBuffer, FixedSizeEncodingsAreBigEndianAndReadBack)
{
  // Each case pairs a writer with the exact bytes it must leave in the buffer and a reader that
  // checks the value. Checking the bytes separately matters because a writer and reader sharing
  // the same byte-order mistake would still agree with each other.
  struct Case {
    const char *name;
    std::function<void(File::Buffer&)> write;
    std::string expected;
    std::function<bool(File::Buffer&)> readBack;
  };
  const Case cases[] = {
    { "byte", [](File::Buffer& b) { b.writeByte(0xA5); }, "A5",
      [](File::Buffer& b) { return b.readByte() == 0xA5; } },
    { "true", [](File::Buffer& b) { b.writeBoolean(true); }, "01",
      [](File::Buffer& b) { return b.readBoolean(); } },
    { "false", [](File::Buffer& b) { b.writeBoolean(false); }, "00",
      [](File::Buffer& b) { return !b.readBoolean(); } },
    { "int16", [](File::Buffer& b) { b.writeInt16(-2); }, "FF FE",
      [](File::Buffer& b) { return b.readInt16() == -2; } },
    { "uint16", [](File::Buffer& b) { b.writeUInt16(0x1234); }, "12 34",
      [](File::Buffer& b) { return b.readUInt16() == 0x1234; } },
    { "int32", [](File::Buffer& b) { b.writeInt32(-1000000); }, "FF F0 BD C0",
      [](File::Buffer& b) { return b.readInt32() == -1000000; } },
    { "uint32", [](File::Buffer& b) { b.writeUInt32(0x45508007U); },
      "45 50 80 07",
      [](File::Buffer& b) { return b.readUInt32() == 0x45508007U; } },
    { "int64", [](File::Buffer& b) { b.writeInt64(INT64_MIN + 1); },
      "80 00 00 00 00 00 00 01",
      [](File::Buffer& b) { return b.readInt64() == INT64_MIN + 1; } },
    { "uint64", [](File::Buffer& b) { b.writeUInt64(0x0102030405060708ULL); },
      "01 02 03 04 05 06 07 08",
      [](File::Buffer& b) { return b.readUInt64() == 0x0102030405060708ULL; } },
    { "string", [](File::Buffer& b) { b.writeString("ab"); }, "61 62 00",
      [](File::Buffer& b) { return b.readString() == "ab"; } },
    { "empty string", [](File::Buffer& b) { b.writeString(""); }, "00",
      [](File::Buffer& b) { return b.readString().empty(); } },
    { "data",
      [](File::Buffer& b) {
        const unsigned char d[3] = { 0x00, 0xFF, 0x7F };
        b.writeData(d, 3);
      },
      "00 FF 7F",
      [](File::Buffer& b) {
        // The && operator evaluates left to right, so the three reads happen in buffer order.
        return b.readByte() == 0x00 && b.readByte() == 0xFF
               && b.readByte() == 0x7F;
      } },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File::Buffer b;
    c.write(b);
    EXPECT_EQ(c.expected, hexOf(bytesOf(b)));
    // After a write the position is at the end, hence the rewind before reading. The same check
    // after readBack shows that the reader consumed exactly as many bytes as were written,
    // including a string's terminator.
    EXPECT_EQ(b.getDataSize(), b.getPosition());
    b.setPosition(0);
    EXPECT_TRUE(c.readBack(b));
    EXPECT_EQ(b.getDataSize(), b.getPosition());
  }
}

TEST(FileBuffer, SignAndWidthOfTheSameBytes)
{
  // One byte pattern is read at several widths. FF FE is 65534 unsigned and 65534 - 65536 = -2
  // signed, while FF FE FF FF as a signed 32-bit value is -65537. Each read needs its own rewind,
  // the first one too, since construction leaves the position at the end.
  const unsigned char d[8] = { 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
  File::Buffer b(d, 8);
  b.setPosition(0);
  EXPECT_EQ(-2, b.readInt16());
  b.setPosition(0);
  EXPECT_EQ(65534U, b.readUInt16());
  b.setPosition(0);
  EXPECT_EQ(int32_t(0xFFFEFFFFU), b.readInt32());
  b.setPosition(0);
  EXPECT_EQ(0xFFFEFFFFFFFFFFFFULL, b.readUInt64());
}

TEST(FileBuffer, VariableLengthIntegers)
{
  // Values are stored in groups of seven bits, most significant group first, with bit 7 set on
  // each byte except the last. For example 300 = 2 * 128 + 44 gives 82 2C. Eight bytes hold 56
  // bits, so larger values lose their top bits and readsBackAs differs from value.
  const struct {
    uint64_t value;
    const char *bytes;
    uint64_t readsBackAs;
  } cases[] = {
    { 0U, "00", 0U },
    { 127U, "7F", 127U },
    { 128U, "81 00", 128U },
    { 300U, "82 2C", 300U },
    { 16383U, "FF 7F", 16383U },
    { 16384U, "81 80 00", 16384U },
    { (uint64_t(1) << 56) - 1U, "FF FF FF FF FF FF FF 7F",
      (uint64_t(1) << 56) - 1U },
    // bits 56 ... 63 are not stored
    { uint64_t(1) << 56, "00", 0U },
    { UINT64_MAX, "FF FF FF FF FF FF FF 7F", (uint64_t(1) << 56) - 1U },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    File::Buffer b;
    b.writeUIntVLen(c.value);
    EXPECT_EQ(c.bytes, hexOf(bytesOf(b)));
    b.setPosition(0);
    EXPECT_EQ(c.readsBackAs, b.readUIntVLen());
    EXPECT_EQ(b.getDataSize(), b.getPosition());
  }
}

TEST(FileBuffer, VariableLengthReadStopsAfterEightBytes)
{
  // All eight leading bytes have bit 7 set, so only the length limit ends the read. The first
  // seven contribute zero bits and the eighth contributes 7F. The 55 that follows must still be
  // unread.
  const unsigned char d[9] = { 0x80, 0x80, 0x80, 0x80, 0x80,
                               0x80, 0x80, 0xFF, 0x55 };
  File::Buffer b(d, 9);
  b.setPosition(0);
  EXPECT_EQ(0x7FU, b.readUIntVLen());
  EXPECT_EQ(8U, b.getPosition());
  EXPECT_EQ(0x55U, b.readByte());
}

TEST(FileBuffer, FixedPointReals)
{
  // The encoding is the value times 2^32, rounded to a signed 64-bit integer: the upper four bytes
  // are the floor and the lower four the fraction. So -0.25 is stored as -1 plus 0.75, FF FF FF FF
  // C0 00 00 00. Out-of-range values saturate at the nearest limit, and NaN is stored as the
  // minimum. 0.9999999999 is less than half a unit below 1, so it becomes exactly 1.
  const struct {
    double value;
    const char *bytes;
  } cases[] = {
    { 1.5, "00 00 00 01 80 00 00 00" },
    { -0.25, "FF FF FF FF C0 00 00 00" },
    { -2.0, "FF FF FF FE 00 00 00 00" },
    { 0.0, "00 00 00 00 00 00 00 00" },
    { 0.9999999999, "00 00 00 01 00 00 00 00" },
    { -1e-12, "00 00 00 00 00 00 00 00" },
    { 3.14159, "00 00 00 03 24 3F 3E 03" },
    { 2147483647.5, "7F FF FF FF 80 00 00 00" },
    { 2147483648.0, "7F FF FF FF FF FF FF FF" },
    { 1e10, "7F FF FF FF FF FF FF FF" },
    { -2147483647.5, "80 00 00 00 80 00 00 00" },
    { -2147483648.0, "80 00 00 00 00 00 00 00" },
    { -1e10, "80 00 00 00 00 00 00 00" },
    { std::numeric_limits<double>::quiet_NaN(), "80 00 00 00 00 00 00 00" },
    { std::numeric_limits<double>::infinity(), "7F FF FF FF FF FF FF FF" },
    // exactly half a unit rounds up
    { std::ldexp(1.0, -33), "00 00 00 00 00 00 00 01" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    File::Buffer b;
    b.writeFloat(c.value);
    EXPECT_EQ(c.bytes, hexOf(bytesOf(b)));
  }
}

TEST(FileBuffer, FixedPointReadBackIsWithinHalfAUnit)
{
  const double values[] = { 1.5,    -0.25,      3.14159,       -3.14159, 1e-9,
                            -7.125, 123456.789, -2147483000.3, 0.1 };
  for (double v : values) {
    SCOPED_TRACE(v);
    File::Buffer b;
    b.writeFloat(v);
    b.setPosition(0);
    double r = b.readFloat();
    // Half a unit of the fraction is 2^-33. The relative term allows for the precision of double
    // itself, which is coarser than that for large values such as -2147483000.3.
    EXPECT_LE(std::fabs(r - v), std::ldexp(1.0, -33) + std::fabs(v) * 1e-15);
  }
  // Exact values come back exactly; the integer part is the floor.
  const unsigned char d[8] = { 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0, 0, 0 };
  File::Buffer b(d, 8);
  b.setPosition(0);
  EXPECT_EQ(-0.25, b.readFloat());
}

TEST(FileBuffer, ReadingPastTheEnd)
{
  // A buffer with nothing in it fails like one read to its end, and the failed byte read leaves
  // the position at 0.
  File::Buffer empty;
  EXPECT_EQ(nullptr, empty.getData());
  EXPECT_EQ("unexpected end of data chunk",
            messageOf([&] { empty.readByte(); }));
  EXPECT_EQ(0U, empty.getPosition());
  EXPECT_EQ("unexpected end of data chunk while reading string",
            messageOf([&] { empty.readString(); }));

  // The constructor leaves the position at the end.
  const unsigned char d[5] = { 1, 2, 3, 4, 5 };
  File::Buffer b(d, 5);
  EXPECT_EQ(5U, b.getPosition());
  EXPECT_EQ("unexpected end of data chunk", messageOf([&] { b.readByte(); }));
  EXPECT_EQ(5U, b.getPosition());
  b.setPosition(0);
  for (unsigned char c : d)
    EXPECT_EQ(c, b.readByte());

  // A multi-byte read that runs out keeps what it consumed.
  b.setPosition(2);
  // Only three bytes remain from position 2, so the four-byte read takes them all and then throws,
  // leaving the position at 5.
  EXPECT_EQ("unexpected end of data chunk", messageOf([&] { b.readUInt32(); }));
  EXPECT_EQ(5U, b.getPosition());
  b.setPosition(1);
  EXPECT_EQ("unexpected end of data chunk", messageOf([&] { b.readFloat(); }));
  // A variable-length integer whose last byte has bit 7 set runs out too.
  const unsigned char v[2] = { 0x81, 0x80 };
  File::Buffer vb(v, 2);
  vb.setPosition(0);
  EXPECT_EQ("unexpected end of data chunk",
            messageOf([&] { vb.readUIntVLen(); }));

  // A string without its terminator leaves the position where it was.
  b.setPosition(1);
  // None of the five bytes is zero, so the search for a terminator runs off the end.
  EXPECT_EQ("unexpected end of data chunk while reading string",
            messageOf([&] { b.readString(); }));
  EXPECT_EQ(1U, b.getPosition());
}

TEST(FileBuffer, StringStopsAtFirstZeroByte)
{
  File::Buffer b;
  // The explicit length keeps the embedded zero in the string. All five characters plus a
  // terminator are stored, six bytes in total, but reading splits them into "ab" and "cd", so such
  // a string does not come back whole.
  b.writeString(std::string("ab\0cd", 5));
  EXPECT_EQ(6U, b.getDataSize());
  b.setPosition(0);
  EXPECT_EQ("ab", b.readString());
  EXPECT_EQ(3U, b.getPosition());
  EXPECT_EQ("cd", b.readString());
  EXPECT_EQ(6U, b.getPosition());
}

TEST(FileBuffer, SetPositionZeroFillsAndNeverShrinks)
{
  File::Buffer b;
  // Moving past the end enlarges the data itself, not just the position, and the new bytes are
  // zero.
  b.setPosition(10);
  EXPECT_EQ(10U, b.getDataSize());
  EXPECT_EQ(10U, b.getPosition());
  EXPECT_EQ(std::vector<unsigned char>(10, 0), bytesOf(b));
  b.setPosition(3);
  EXPECT_EQ(10U, b.getDataSize());
  EXPECT_EQ(3U, b.getPosition());

  // Overwriting in the middle keeps the size, writing across the end grows it.
  b.writeUInt16(0xABCD);
  EXPECT_EQ(10U, b.getDataSize());
  EXPECT_EQ("00 00 00 AB CD 00 00 00 00 00", hexOf(bytesOf(b)));
  b.setPosition(8);
  // Two of the four bytes replace positions 8 and 9 and two are appended, so the size goes from 10
  // to 12.
  b.writeUInt32(0x01020304U);
  EXPECT_EQ(12U, b.getDataSize());
  EXPECT_EQ("00 00 00 AB CD 00 00 00 01 02 03 04", hexOf(bytesOf(b)));

  // Bytes that were written once and then skipped over by setPosition stay.
  b.setPosition(20);
  EXPECT_EQ("00 00 00 AB CD 00 00 00 01 02 03 04 00 00 00 00 00 00 00 00",
            hexOf(bytesOf(b)));

  // Clearing returns the buffer to its freshly constructed state, null data pointer included.
  b.clear();
  EXPECT_EQ(nullptr, b.getData());
  EXPECT_EQ(0U, b.getDataSize());
  EXPECT_EQ(0U, b.getPosition());
}

// The array is replaced exactly when the capacity is exceeded, so the data
// sizes at which getData() changes show the capacity sequence.
TEST(FileBuffer, GrowthSequence)
{
  File::Buffer b;
  std::vector<size_t> reallocatedAt;
  const unsigned char *last = nullptr;
  // 3073 is one byte past a capacity of 3072, so the last pass triggers the final reallocation in
  // the list.
  for (size_t i = 0; i < 3073; i++) {
    b.writeByte(uint8_t(i));
    // A changed address stands for a reallocation, which works as long as the new array is
    // obtained while the old one is still held.
    if (b.getData() != last) {
      reallocatedAt.push_back(b.getDataSize());
      last = b.getData();
    }
  }
  // Each entry is one more than the capacity just outgrown: steps of 256 up to 2048, then steps of
  // 512. The leading 1 is the first allocation.
  const std::vector<size_t> expected = { 1,    257,  513,  769,  1025, 1281,
                                         1537, 1793, 2049, 2561, 3073 };
  EXPECT_EQ(expected, reallocatedAt);
  // The contents survive every move.
  for (size_t i = 0; i < b.getDataSize(); i++)
    ASSERT_EQ(uint8_t(i), b.getData()[i]) << i;

  // A large request takes all steps at once: capacity 3072 for 3000 bytes.
  File::Buffer c;
  c.setPosition(3000);
  const unsigned char *p = c.getData();
  // The position is already at the end, so these 72 bytes are appended and must fit without a
  // move. The next byte exceeds 3072 and must cause one.
  while (c.getDataSize() < 3072)
    c.writeByte(1);
  EXPECT_EQ(p, c.getData());
  c.writeByte(1);
  EXPECT_NE(p, c.getData());

  // So does writeData.
  std::vector<unsigned char> big(2600, 0x5A);
  File::Buffer d;
  d.writeByte(0);
  // 1 + 2600 = 2601 bytes exceed 2560, so the capacity becomes 3072 in one call. The single byte
  // written first shifts the block by one, which makes index 2600 its last byte.
  d.writeData(big.data(), big.size());
  p = d.getData();
  while (d.getDataSize() < 3072)
    d.writeByte(1);
  EXPECT_EQ(p, d.getData());
  EXPECT_EQ(0x5A, d.getData()[2600]);
}
