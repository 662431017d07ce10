// State dump's text form of a configuration chunk: the payload's records as
// the lines of a text configuration file.

#include "common/Exception.hpp"
#include "tool/ToolState.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

  // Runs the printer into a memory stream.
  std::string printed(const std::vector<unsigned char>& payload)
  {
    char *buf = nullptr;
    size_t len = 0;
    // The stream allocates and grows the buffer itself; buf and len can be relied on only after a
    // flush or close, so every path closes f before it touches buf.
    std::FILE *f = open_memstream(&buf, &len);
    if (!f)
      return "open_memstream failed";
    try {
      Tamrovex::toolPrintConfigurationChunk(payload, f);
    }
    catch (...) {
      // Closed and freed here as well, then rethrown, so that the damaged-payload test gets the
      // printer's own exception.
      std::fclose(f);
      std::free(buf);
      throw;
    }
    std::fclose(f);
    // Built from len, so a zero byte in the output would not cut the text short.
    std::string s(buf, len);
    std::free(buf);
    return s;
  }

  void record(std::vector<unsigned char>& v, unsigned char type,
              const std::string& key, const std::vector<unsigned char>& value)
  {
    // The type is a 32-bit big-endian number, of which only the low byte varies here. The key gets
    // its terminating zero below, but the value goes in as given: a string must bring its own.
    v.insert(v.end(), { 0, 0, 0, type });
    v.insert(v.end(), key.begin(), key.end());
    v.push_back(0);
    v.insert(v.end(), value.begin(), value.end());
  }

}  // namespace

TEST(ConfigDump, RecordsOfEveryTypeInKeyOrder)
{
  // Records out of key order, a string with bytes that need escapes, and a
  // key given twice (the later record wins, as in the database's reader).
  std::vector<unsigned char> p;
  record(p, 5, "s", { 'a', '\t', 'b', '"', '\\', 0x01, 0xE9, 0 });
  record(p, 3, "u", { 0x01, 0x02, 0x03, 0x04 });
  record(p, 1, "b", { 0x01 });
  // Fixed point: the high word is the integer, the low word a fraction of 2^32, so 1 + 0x80000000
  // / 2^32 = 1.5.
  record(p, 4, "f", { 0, 0, 0, 1, 0x80, 0, 0, 0 });
  record(p, 2, "i", { 0xFF, 0xFF, 0xFF, 0xFE });
  record(p, 1, "B", { 0x00 });
  // Replaces the -2 above, so "i" is printed once, as 7.
  record(p, 2, "i", { 0x00, 0x00, 0x00, 0x07 });
  record(p, 5, "e", { 0 });
  EXPECT_EQ(printed(p), "B\tNo\n"
                        "b\tYes\n"
                        "e\t\"\"\n"
                        "f\t1.5\n"
                        "i\t7\n"
                        "s\t\"a\\011b\\\"\\\\\\001\xE9\"\n"
                        "u\t16909060\n"
                        "\n");
  EXPECT_EQ(printed({}), "\n");
}

TEST(ConfigDump, DamagedPayloadsFailWithTheReadersMessages)
{
  struct Case {
    std::vector<unsigned char> payload;
    const char *message;
  };
  std::vector<unsigned char> good;
  record(good, 2, "key", { 0, 0, 0, 1 });
  std::vector<unsigned char> badType(good);
  record(badType, 6, "x", {});
  std::vector<unsigned char> noKeyEnd = { 0, 0, 0, 2, 'k', 'e' };
  // Leaves three of the integer's four value bytes.
  std::vector<unsigned char> cutValue(good.begin(), good.end() - 1);
  std::vector<unsigned char> cutString;
  // No terminating zero, so the string runs into the payload's end.
  record(cutString, 5, "s", { 'a', 'b' });
  std::vector<unsigned char> cutType = { 0, 0 };
  const Case cases[] = {
    { badType, "unknown configuration variable type" },
    { noKeyEnd, "unexpected end of data chunk while reading string" },
    { cutValue, "unexpected end of data chunk" },
    { cutString, "unexpected end of data chunk while reading string" },
    { cutType, "unexpected end of data chunk" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      printed(c.payload);
      ADD_FAILURE() << "no exception";
    }
    catch (Tamrovex::Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}
