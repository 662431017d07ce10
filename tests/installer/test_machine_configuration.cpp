// The machine configuration builder: the keys and values that one preset
// code gives for each machine family, checked through the text file written
// by the configuration database.

#include "installer/TamrovexMachineConfiguration.hpp"
#include "installer/PresetConfigurations.hpp"
#include "common/Exception.hpp"
#include "PresetTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using PresetTestSupport::keysOf;
using PresetTestSupport::TempDir;
using PresetTestSupport::textOf;
using PresetTestSupport::valuesOf;
using Tamrovex::ConfigurationDB;

namespace {

  // The trailing slash is required: quoted() joins directory and file name without adding a
  // separator.
  const char *romDir = "/data/roms/";

  // Builds a ROM path in the form the configuration text uses for strings, quotes included, so
  // "zx48.rom" becomes "/data/roms/zx48.rom" between double quotes. An unused segment is written
  // as an empty pair of quotes without the directory, so the tests spell that case out themselves.
  std::string quoted(const char *romFile)
  {
    return std::string("\"") + romDir + romFile + "\"";
  }

  // Searches the preset table by exact file name. decodedCases calls this during static
  // initialisation, before a test body runs, so presetConfigurations has to be readable by then.
  uint64_t presetCodeOf(const char *fileName)
  {
    for (const auto& row : Tamrovex::presetConfigurations) {
      if (std::strcmp(row.fileName, fileName) == 0)
        return row.presetCode;
    }
    // The failure is recorded but not fatal. Code 0 is itself a code that the builder accepts, so
    // without this message a misspelt preset name would show up only as wrong values further on.
    ADD_FAILURE() << "no preset " << fileName;
    return 0;
  }

  // The segment number is written as two upper-case hex digits, which is how the database keys
  // spell it: segment 0x10 with "file" gives "memory.rom.10.file". A decimal format would give 16
  // here and match no such key.
  std::string segmentKey(int segment, const char *field)
  {
    // The longest key built here, "memory.rom.43.offset", takes 20 characters and the terminator,
    // so 32 bytes are enough for the two field names in use.
    char buf[32];
    std::snprintf(buf, sizeof(buf), "memory.rom.%02X.%s", segment, field);
    return buf;
  }

  // The key set of a family, sorted as the text writer emits it: the six
  // clock/switch/RAM keys, file and offset of each listed segment, and the
  // optional memory.configFile and SD card keys.
  std::vector<std::string> expectedKeys(const std::vector<int>& segments,
                                        bool configFile, bool sdCard)
  {
    // These six keys belong to every family in the tests. Each segment then adds two keys,
    // memory.configFile one and the SD card pair two.
    std::vector<std::string> keys = {
      "vm.cpuClockFrequency",   "vm.videoClockFrequency",
      "vm.soundClockFrequency", "vm.enableMemoryTimingEmulation",
      "vm.enableFileIO",        "memory.ram.size"
    };
    for (int s : segments) {
      keys.push_back(segmentKey(s, "file"));
      keys.push_back(segmentKey(s, "offset"));
    }
    if (configFile)
      keys.push_back("memory.configFile");
    if (sdCard) {
      keys.push_back("sdext.romFile");
      keys.push_back("sdext.enabled");
    }
    // The keys were appended in a handy order, but the test compares whole vectors, so they must
    // be brought into the writer's order: memory keys first, then sdext, then vm.
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  // The 24 segments of an Enterprise key set. Besides serving as that set, the list drives the
  // checks that segments without an expected image are empty, so a segment left out here would go
  // unchecked for stray images.
  const std::vector<int> allSegments = { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                         0x06, 0x07, 0x10, 0x11, 0x12, 0x13,
                                         0x20, 0x21, 0x22, 0x23, 0x30, 0x31,
                                         0x32, 0x33, 0x40, 0x41, 0x42, 0x43 };

}  // namespace

// The one test that compares the raw text, so it fixes what the parsed checks cannot show: the tab
// between key and value, the sorted order, Yes and No for booleans, quotes around strings and the
// blank line at the end. Segment 0x01 has its keys even though the 48K machine puts no image
// there.
TEST(MachineConfiguration, Spectrum48PresetFileTextIsExact)
{
  TempDir dir;
  ConfigurationDB db;
  TamrovexMachineConfiguration m(db, presetCodeOf("zx/ZX_48k.cfg"), romDir);
  EXPECT_EQ(textOf(db, dir), "memory.ram.size\t48\n"
                             "memory.rom.00.file\t\"/data/roms/zx48.rom\"\n"
                             "memory.rom.00.offset\t0\n"
                             "memory.rom.01.file\t\"\"\n"
                             "memory.rom.01.offset\t0\n"
                             "vm.cpuClockFrequency\t3500000\n"
                             "vm.enableFileIO\tNo\n"
                             "vm.enableMemoryTimingEmulation\tYes\n"
                             "vm.soundClockFrequency\t218750\n"
                             "vm.videoClockFrequency\t875000\n"
                             "\n");
}

// Checks only which keys exist, not their values. A key that is missing, extra or in another
// position makes the vector comparison fail.
TEST(MachineConfiguration, KeySetOfEachFamily)
{
  struct Case {
    const char *what;
    uint64_t code;
    std::vector<int> segments;
    bool configFile;
    bool sdCard;
    // Written out by hand rather than computed, so that it also guards expectedKeys(). It equals
    // 6, plus 2 for each segment, plus 1 for memory.configFile, plus 2 for the SD card keys: 6 +
    // 48 + 1 + 2 = 57 for the Enterprise and 6 + 10 + 2 = 18 for the TVC.
    size_t keyCount;
  };
  // The Enterprise codes here have a bit set among bits 0-15, while the codes of the other
  // families leave those 16 bits clear.
  const Case cases[] = {
    { "Enterprise 128", UINT64_C(0x0000000000810011), allSegments, true, true,
      57 },
    // RAM index 0 with only an EXOS bit is still an Enterprise code.
    { "Enterprise 64", UINT64_C(0x0000000000000008), allSegments, true, true,
      57 },
    { "ZX Spectrum 128",
      UINT64_C(0x0000000002080000),
      { 0x00, 0x01 },
      false,
      false,
      10 },
    { "CPC 6128",
      UINT64_C(0x0000000C00080000),
      { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10 },
      false,
      false,
      24 },
    { "TVC 64k+",
      UINT64_C(0x00002A0000080000),
      { 0x00, 0x01, 0x02, 0x03, 0x04 },
      false,
      true,
      18 },
    // No family bits at all: a TVC without ROM bits, so the SD card keys
    // are missing and the CPC-like segment set is used.
    { "code 0",
      UINT64_C(0),
      { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10 },
      false,
      false,
      24 },
  };
  // Each case needs a database of its own. The constructor creates the machine keys and throws
  // when a name is already in use, so a shared database would fail on the second case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ConfigurationDB db;
    // The object looks unused, but the database keys are bound to its members. It has to stay
    // alive while keysOf() has the database written out.
    TamrovexMachineConfiguration m(db, c.code, romDir);
    std::vector<std::string> keys = keysOf(db, dir);
    EXPECT_EQ(keys.size(), c.keyCount);
    EXPECT_EQ(keys, expectedKeys(c.segments, c.configFile, c.sdCard));
  }
}

// Expected values of one decoded code: page() names the image and offset of
// one ROM segment; every other segment must hold an empty file name and
// offset 0.
struct Expected {
  // Maps the full key name to its value as the text file shows it. Setting a key again replaces
  // the earlier expectation.
  std::map<std::string, std::string> values;
  // The value is compared as text, so the caller supplies the quotes for a string, and "Yes" or
  // "No" for a boolean. Returning the object lets a table entry chain its calls.
  Expected& key(const char *k, const std::string& v)
  {
    values[k] = v;
    return *this;
  }
  // Sets both keys of the segment together. The offset counts bytes within the image file and is
  // expected in decimal, so 0x4000 is compared as "16384".
  Expected& page(int segment, const char *romFile, int offset)
  {
    values[segmentKey(segment, "file")] = quoted(romFile);
    values[segmentKey(segment, "offset")] = std::to_string(offset);
    return *this;
  }
  // An image of n pages placed in consecutive segments from first.
  Expected& image(int first, int n, const char *romFile)
  {
    // With first 0x20 and n 2, segment 0x20 expects offset 0 and segment 0x21 expects offset 16384
    // of the same file. Images that do not sit in consecutive segments in page order, such as the
    // CPC ones, are listed with page() instead.
    for (int k = 0; k < n; k++)
      page(first + k, romFile, k * 0x4000);
    return *this;
  }
};

namespace {

  // Machine codes and the keys and images they must give.
  struct DecodedCase {
    const char *what;
    uint64_t code;
    Expected expected;
  };
  // An entry need not list every key: a key left out is not compared, apart from the segment keys,
  // which must then be empty or 0. In the first code, 0x810011, bit 0 gives RAM index 1, thus 128,
  // and bits 4, 16 and 23 select exos21.rom, basic21.rom and the EXDOS image. In the ZX, CPC and
  // TVC codes, bits 16-23 hold the RAM size in units of 16: 0x08 gives 128 and 0x24 gives 576.
  const DecodedCase decodedCases[] = {
    { "Enterprise 128, EXOS 2.1, BASIC, EXDOS", UINT64_C(0x0000000000810011),
      Expected()
          .key("memory.ram.size", "128")
          .image(0x00, 2, "exos21.rom")
          .page(0x04, "basic21.rom", 0)
          .image(0x20, 2, "exdos14isdos10uk.rom")
          .key("memory.configFile", "\"\"")
          .key("vm.cpuClockFrequency", "4000000")
          .key("vm.videoClockFrequency", "889846")
          .key("vm.soundClockFrequency", "500000")
          .key("vm.enableMemoryTimingEmulation", "Yes")
          .key("vm.enableFileIO", "No")
          .key("sdext.enabled", "No")
          .key("sdext.romFile", "\"\"") },
    { "ep128brd/EP2048k_EXOS24_EXDOS_utils.cfg",
      presetCodeOf("ep128brd/EP2048k_EXOS24_EXDOS_utils.cfg"),
      Expected()
          .key("memory.ram.size", "2048")
          .image(0x00, 4, "exos24brd.rom")
          .image(0x20, 2, "exdos14isdos10uk-brd.rom")
          .page(0x10, "epfileio.rom", 0)
          .page(0x43, "brd.rom", 0)
          .image(0x04, 2, "asmon15.rom")
          .image(0x06, 2, "epd17z12.rom")
          .image(0x22, 2, "fenas12.rom")
          .page(0x42, "forth.rom", 0)
          .image(0x32, 2, "genmon.rom")
          .image(0x12, 2, "heass10uk.rom")
          .page(0x11, "lisp.rom", 0)
          .image(0x40, 2, "zt19uk.rom")
          .image(0x30, 2, "zx41uk.rom")
          .key("vm.enableFileIO", "Yes")
          .key("sdext.enabled", "No") },
    { "ep128uk/EP_128k_Tape_NoCartridge.cfg",
      presetCodeOf("ep128uk/EP_128k_Tape_NoCartridge.cfg"),
      Expected()
          .key("memory.ram.size", "128")
          .image(0x00, 2, "exos21.rom")
          .key("vm.enableFileIO", "No") },
    // The SD card ROM switches file I/O off although epfileio.rom is there;
    // its segment byte carries the SD card flag in bit 7.
    { "Enterprise with SD card", UINT64_C(0x1CA5010001802004),
      Expected()
          .key("memory.ram.size", "640")
          .image(0x00, 4, "exos24uk.rom")
          .image(0x04, 2, "epd19uk.rom")
          .page(0x07, "sdext05.rom", 0)
          .page(0x10, "epfileio.rom", 0)
          .image(0x12, 2, "heass10uk.rom")
          .image(0x20, 2, "exdos14isdos10uk.rom")
          .image(0x22, 2, "paszians.rom")
          .image(0x30, 2, "iview.rom")
          .page(0x32, "tpt.rom", 0)
          .page(0x33, "edcw.rom", 0)
          .image(0x40, 2, "zt19uk.rom")
          .key("vm.enableFileIO", "No")
          .key("sdext.enabled", "Yes")
          .key("sdext.romFile", quoted("sdext05.rom")) },
    { "ZX Spectrum 128", UINT64_C(0x0000000002080000),
      Expected()
          .key("memory.ram.size", "128")
          .image(0x00, 2, "zx128.rom")
          .key("vm.cpuClockFrequency", "3546896")
          .key("vm.videoClockFrequency", "886724")
          .key("vm.soundClockFrequency", "221681")
          .key("vm.enableMemoryTimingEmulation", "Yes")
          .key("vm.enableFileIO", "No") },
    { "ZX Spectrum 16", UINT64_C(0x0000000001010000),
      Expected()
          .key("memory.ram.size", "16")
          .page(0x00, "zx48.rom", 0)
          .key("vm.cpuClockFrequency", "3500000")
          .key("vm.soundClockFrequency", "218750") },
    { "ZX Spectrum 48 GW03 with file I/O", UINT64_C(0x000000000D030000),
      Expected()
          .key("memory.ram.size", "48")
          .page(0x00, "zx48gw03.rom", 0)
          .key("vm.enableFileIO", "Yes") },
    { "CPC 6128 with AMSDOS", UINT64_C(0x0000000C00080000),
      Expected()
          .key("memory.ram.size", "128")
          .page(0x00, "cpc6128.rom", 0x4000)
          .page(0x10, "cpc6128.rom", 0)
          .page(0x07, "cpc_amsdos.rom", 0)
          .key("vm.cpuClockFrequency", "4000000")
          .key("vm.videoClockFrequency", "1000000")
          .key("vm.soundClockFrequency", "125000")
          .key("vm.enableMemoryTimingEmulation", "Yes")
          .key("vm.enableFileIO", "No") },
    // Bit 32 wins over bits 33 and 34.
    { "CPC 464 bits first", UINT64_C(0x0000000700040000),
      Expected()
          .key("memory.ram.size", "64")
          .page(0x00, "cpc464.rom", 0x4000)
          .page(0x10, "cpc464.rom", 0) },
    { "CPC 664", UINT64_C(0x0000000200240000),
      Expected()
          .key("memory.ram.size", "576")
          .page(0x00, "cpc664.rom", 0x4000)
          .page(0x10, "cpc664.rom", 0) },
    // No system ROM bit: segment 0x00 still gets its offset.
    { "CPC without system ROM", UINT64_C(0x0000000800040000),
      Expected()
          .key(segmentKey(0x00, "offset").c_str(), "16384")
          .page(0x07, "cpc_amsdos.rom", 0) },
    { "TVC 2.2 with VT-DOS", UINT64_C(0x00002A0000080000),
      Expected()
          .key("memory.ram.size", "128")
          .page(0x00, "tvc22_sys.rom", 0)
          .page(0x02, "tvc22_ext.rom", 0)
          .page(0x03, "tvc_dos12d.rom", 0)
          .key("vm.cpuClockFrequency", "3125000")
          .key("vm.videoClockFrequency", "1562500")
          .key("vm.soundClockFrequency", "390625")
          .key("vm.enableMemoryTimingEmulation", "Yes")
          .key("vm.enableFileIO", "No")
          .key("sdext.enabled", "No")
          .key("sdext.romFile", "\"\"") },
    { "tvc/TVC_64k+_V12_UPM.cfg", presetCodeOf("tvc/TVC_64k+_V12_UPM.cfg"),
      Expected()
          .key("memory.ram.size", "128")
          .page(0x00, "tvc12_sys.rom", 0)
          .page(0x01, "tvcupm_c.rom", 0)
          .page(0x02, "tvc12_ext.rom", 0)
          .page(0x03, "tvcupm_d.rom", 0) },
    // The UPM images replace the disk ROMs of bits 44 and 45.
    { "TVC UPM over both disk ROMs", UINT64_C(0x0003350000080000),
      Expected()
          .page(0x00, "tvc12_sys.rom", 0)
          .page(0x01, "tvcupm_c.rom", 0)
          .page(0x02, "tvc12_ext.rom", 0)
          .page(0x03, "tvcupm_d.rom", 0) },
    { "TVC disk ROM 1.2c", UINT64_C(0x0000150000020000),
      Expected()
          .key("memory.ram.size", "32")
          .page(0x00, "tvc12_sys.rom", 0)
          .page(0x01, "tvc_dos12c.rom", 0)
          .page(0x02, "tvc12_ext.rom", 0) },
    { "TVC file I/O and SD card", UINT64_C(0x0000CA0000050000),
      Expected()
          .key("memory.ram.size", "80")
          .page(0x00, "tvc22_sys.rom", 0)
          .page(0x02, "tvc22_ext.rom", 0)
          .page(0x04, "tvcfileio.rom", 0)
          .key("vm.enableFileIO", "Yes")
          .key("sdext.enabled", "Yes")
          .key("sdext.romFile", quoted("tvc_sdext.rom")) },
  };

}  // namespace

// Checks each code in two passes: the listed keys must have their values, then the segment keys
// that are not listed must hold the empty defaults. The second pass is what catches an image
// placed in one segment too many.
TEST(MachineConfiguration, DecodedValues)
{
  for (const DecodedCase& c : decodedCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ConfigurationDB db;
    TamrovexMachineConfiguration m(db, c.code, romDir);
    std::map<std::string, std::string> values = valuesOf(db, dir);
    for (const auto& kv : c.expected.values) {
      // A missing key ends the whole test here, including the cases still to come. It also keeps
      // the lookup on the next line from inserting an empty entry into the map.
      ASSERT_EQ(values.count(kv.first), 1U) << kv.first;
      EXPECT_EQ(values[kv.first], kv.second) << kv.first;
    }
    // The loop runs over the Enterprise segments for every family, so keys that the family does
    // not have are skipped rather than reported.
    for (int s : allSegments) {
      for (const char *field : { "file", "offset" }) {
        std::string k = segmentKey(s, field);
        // File and offset are judged separately. In "CPC without system ROM" only the offset of
        // segment 0x00 is listed, so 16384 is accepted there while the file name must still be
        // empty.
        if (values.count(k) && !c.expected.values.count(k)) {
          EXPECT_EQ(values[k], field[0] == 'f' ? "\"\"" : "0") << k;
        }
      }
    }
  }
}

// Every entry of the Enterprise ROM table on its own: the image lands in
// exactly the listed segments, page k at offset k * 0x4000, and nowhere
// else. Entries past the EXOS and BASIC bits get "exos20.rom" beside them so
// that the code is an Enterprise code; it takes segments 0x00 and 0x01,
// which no other image uses.
TEST(MachineConfiguration, EveryEnterpriseROMImageOnItsOwn)
{
  struct Entry {
    int bit;
    const char *romFile;
    const char *segments;  // one byte per used page; 0x80: SD card ROM
  };
  // Bits 0-2 hold the RAM size index, so the images start at bit 3. One image can have several
  // bits, one for each place it may go: basic21.rom lands in segment 0x04, 0x05 or 0x06 for bit
  // 16, 17 or 18.
  const Entry entries[] = {
    { 3, "exos20.rom", "00 01" },
    { 4, "exos21.rom", "00 01" },
    { 5, "exos22.rom", "00 01 02 03" },
    { 6, "exos23.rom", "00 01 02 03" },
    { 7, "exos232esp.rom", "00 01 02 03" },
    { 8, "exos232hun.rom", "00 01 02 03" },
    { 9, "exos232uk.rom", "00 01 02 03" },
    { 10, "exos24brd.rom", "00 01 02 03" },
    { 11, "exos24es.rom", "00 01 02 03" },
    { 12, "exos24hu.rom", "00 01 02 03" },
    { 13, "exos24uk.rom", "00 01 02 03" },
    { 14, "basic20.rom", "04" },
    { 15, "basic20.rom", "06" },
    { 16, "basic21.rom", "04" },
    { 17, "basic21.rom", "05" },
    { 18, "basic21.rom", "06" },
    { 19, "exdos10.rom", "20" },
    { 20, "exdos14isdos10uk-brd.rom", "20 21" },
    { 21, "exdos14isdos10uk-esp.rom", "20 21" },
    { 22, "exdos14isdos10uk-hfont.rom", "20 21" },
    { 23, "exdos14isdos10uk.rom", "20 21" },
    { 24, "epfileio.rom", "10" },
    { 25, "brd.rom", "04" },
    { 26, "brd.rom", "07" },
    { 27, "brd.rom", "43" },
    { 28, "esp.rom", "04" },
    { 29, "esp.rom", "07" },
    { 30, "esp.rom", "43" },
    { 31, "hun.rom", "04" },
    { 32, "hun.rom", "07" },
    { 33, "hun.rom", "43" },
    { 34, "asmon15.rom", "04 05" },
    { 35, "cyrus.rom", "40" },
    { 36, "ep-plus.rom", "05" },
    { 37, "ep-plus.rom", "07" },
    { 38, "epd17z12.rom", "06 07" },
    { 39, "epd19hft.rom", "04 05" },
    { 40, "epd19uk.rom", "04 05" },
    { 41, "epd19hft.rom", "06 07" },
    { 42, "epd19uk.rom", "06 07" },
    { 43, "fenas12.rom", "12 13" },
    { 44, "fenas12.rom", "22 23" },
    { 45, "forth.rom", "42" },
    { 46, "genmon.rom", "32 33" },
    { 47, "heassekn.rom", "12 13" },
    { 48, "heass10uk.rom", "12 13" },
    { 49, "ide12.rom", "42" },
    { 50, "iview.rom", "30 31" },
    { 51, "lisp.rom", "11" },
    { 52, "pascal12.rom", "43" },
    { 53, "tpt.rom", "32" },
    { 54, "zt19hun.rom", "40 41" },
    { 55, "zt19uk.rom", "40 41" },
    { 56, "zx41.rom", "30 31" },
    { 57, "zx41uk.rom", "30 31" },
    { 58, "edcw.rom", "33" },
    { 59, "paszians.rom", "22 23" },
    { 60, "sdext05.rom", "87" },
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(testing::Message() << "bit " << e.bit << " " << e.romFile);
    // The shift must be done in 64 bits, as the table goes up to bit 60.
    uint64_t code = UINT64_C(1) << e.bit;
    Expected expected;
    // Bits 3-15 already make an Enterprise code on their own. Adding exos20.rom to the EXOS
    // entries would put two images into segments 0x00 and 0x01.
    if (e.bit > 15)
      expected.image(0x00, 2, "exos20.rom");
    bool sdCard = false;
    std::vector<unsigned long> segmentBytes;
    {
      // The order of the bytes in the text is the page order: "22 23" puts page 0 into segment
      // 0x22 and page 1 into 0x23.
      std::istringstream s(e.segments);
      std::string byteText;
      while (s >> byteText)
        segmentBytes.push_back(std::strtoul(byteText.c_str(), nullptr, 16));
    }
    // Bit 7 is a flag and not part of the segment number, so "87" expects sdext05.rom in segment
    // 0x07 and the SD card switched on.
    for (size_t k = 0; k < segmentBytes.size(); k++) {
      expected.page(int(segmentBytes[k] & 0x7F), e.romFile, int(k) * 0x4000);
      sdCard = sdCard || ((segmentBytes[k] & 0x80) != 0);
    }
    // Of the single images, only epfileio.rom at bit 24 turns file I/O on. The RAM size stays 64
    // because neither the tested bit nor the added bit 3 touches the index in bits 0-2.
    expected.key("sdext.enabled", sdCard ? "Yes" : "No")
        .key("sdext.romFile", sdCard ? quoted(e.romFile) : "\"\"")
        .key("vm.enableFileIO", e.bit == 24 ? "Yes" : "No")
        .key("memory.ram.size", "64");
    TempDir dir;
    ConfigurationDB db;
    // The value 8 is bit 3, the exos20.rom entry, and matches the extra image expected above for
    // bits past 15.
    TamrovexMachineConfiguration m(db, code | (e.bit > 15 ? 8U : 0U), romDir);
    std::map<std::string, std::string> values = valuesOf(db, dir);
    // This has to come before the lookups below, since indexing the map with a missing key would
    // add an entry and change the size.
    EXPECT_EQ(values.size(), 57U);
    for (const auto& kv : expected.values)
      EXPECT_EQ(values[kv.first], kv.second) << kv.first;
    // No test for missing keys is needed as in DecodedValues: an Enterprise set has all 24
    // segments, and an absent key would read as an empty text, which equals neither default.
    for (int s : allSegments) {
      for (const char *field : { "file", "offset" }) {
        std::string k = segmentKey(s, field);
        if (!expected.values.count(k)) {
          EXPECT_EQ(values[k], field[0] == 'f' ? "\"\"" : "0") << k;
        }
      }
    }
  }
}

TEST(MachineConfiguration, EnterpriseRAMSizeIndex)
{
  // Indexed by the low three bits of the code. The sizes follow no formula, so each one is listed:
  // code 0x13 has index 3 and gives 320, code 0x17 has index 7 and gives 3712.
  const int ramSizes[8] = { 64, 128, 256, 320, 640, 1024, 2048, 3712 };
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    TempDir dir;
    ConfigurationDB db;
    // Bit 4: exos21.rom, so that RAM index 0 is an Enterprise code too.
    TamrovexMachineConfiguration m(db, UINT64_C(0x10) | uint64_t(i), romDir);
    EXPECT_EQ(valuesOf(db, dir)["memory.ram.size"],
              std::to_string(ramSizes[i]));
  }
}

// A later ROM table entry that uses the same segment replaces the earlier
// one; the file I/O switch depends on epfileio.rom, ide12.rom and
// sdext05.rom together.
TEST(MachineConfiguration, EnterpriseROMOverlapAndFileIO)
{
  // Single bits of the ROM table, named so that the cases can combine them. Entries apply in bit
  // order, so on a shared segment the higher bit wins: bit 25 over bit 16 in segment 0x04, bit 49
  // over bit 45 in segment 0x42.
  const uint64_t exos21 = UINT64_C(1) << 4;
  const uint64_t basic21 = UINT64_C(1) << 16;  // segment 0x04
  const uint64_t brd04 = UINT64_C(1) << 25;    // segment 0x04
  const uint64_t fileIO = UINT64_C(1) << 24;
  const uint64_t ide = UINT64_C(1) << 49;    // segment 0x42
  const uint64_t forth = UINT64_C(1) << 45;  // segment 0x42
  const uint64_t sdext = UINT64_C(1) << 60;
  // A null file name means that the segment must stay empty. It is turned into the pair of quotes
  // when the values are compared.
  struct Case {
    uint64_t code;
    const char *seg04;
    const char *seg42;
    const char *enableFileIO;
  };
  // The file I/O switch needs epfileio.rom present and both ide12.rom and sdext05.rom absent. The
  // two cases with forth.rom show that it is ide12.rom itself that turns the switch off, not the
  // use of segment 0x42.
  const Case cases[] = {
    { exos21 | basic21 | brd04, "brd.rom", nullptr, "No" },
    { exos21 | fileIO, nullptr, nullptr, "Yes" },
    { exos21 | fileIO | ide, nullptr, "ide12.rom", "No" },
    { exos21 | fileIO | forth | ide, nullptr, "ide12.rom", "No" },
    { exos21 | fileIO | forth, nullptr, "forth.rom", "Yes" },
    { exos21 | fileIO | sdext, nullptr, nullptr, "No" },
    // Bits 61-63 are ignored.
    { exos21 | fileIO | (UINT64_C(7) << 61), nullptr, nullptr, "Yes" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    TempDir dir;
    ConfigurationDB db;
    TamrovexMachineConfiguration m(db, c.code, romDir);
    std::map<std::string, std::string> v = valuesOf(db, dir);
    EXPECT_EQ(v["memory.rom.04.file"], c.seg04 ? quoted(c.seg04) : "\"\"");
    EXPECT_EQ(v["memory.rom.42.file"], c.seg42 ? quoted(c.seg42) : "\"\"");
    EXPECT_EQ(v["vm.enableFileIO"], c.enableFileIO);
    // The image stays in segment 0x10 whenever its bit is set, even where the switch is "No". Only
    // the switch changes, not the ROM layout.
    EXPECT_EQ(v["memory.rom.10.file"],
              (c.code & fileIO) ? quoted("epfileio.rom") : "\"\"");
  }
}

// The ZX, CPC and TVC builders assign display and sound values to keys that
// the caller created before; the first missing key ends the list.
TEST(MachineConfiguration, DisplaySoundOverridesStopAtFirstMissingKey)
{
  // The have flags say which keys the caller creates before the machine is built. The numbers
  // after them are the values expected once the constructor has run.
  struct Case {
    const char *what;
    uint64_t code;
    bool haveQuality, haveLineShade, haveAspect, haveVolume;
    int quality;
    double lineShade, aspect, volume;
  };
  const uint64_t zx = UINT64_C(0x0000000002080000);
  const uint64_t cpc = UINT64_C(0x0000000C00080000);
  const uint64_t tvc = UINT64_C(0x00002A0000080000);
  const uint64_t ep = UINT64_C(0x0000000000810011);
  // Every variable starts at 9, so a 9 in this table means "not assigned". The keys are tried in
  // the order quality, line shade, aspect ratio, volume. ZX sets only the quality, and CPC passes
  // over the aspect ratio but still sets the volume. A missing aspect ratio key makes the TVC
  // leave the volume at 9 although its key exists.
  const Case cases[] = {
    { "ZX", zx, true, true, true, true, 1, 9.0, 9.0, 9.0 },
    { "CPC", cpc, true, true, true, true, 3, 0.5, 9.0, 0.5 },
    { "TVC", tvc, true, true, true, true, 3, 0.75, 0.878, 0.625 },
    { "Enterprise", ep, true, true, true, true, 9, 9.0, 9.0, 9.0 },
    // No line shade key: CPC stops after the quality, TVC too.
    { "CPC without line shade", cpc, true, false, true, true, 3, 9.0, 9.0,
      9.0 },
    { "TVC without line shade", tvc, true, false, true, true, 3, 9.0, 9.0,
      9.0 },
    { "TVC without aspect ratio", tvc, true, true, false, true, 3, 0.75, 9.0,
      9.0 },
    { "CPC without quality", cpc, false, true, true, true, 9, 9.0, 9.0, 9.0 },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigurationDB db;
    int quality = 9;
    double lineShade = 9.0, aspect = 9.0, volume = 9.0;
    // The keys must exist before the constructor runs, because that is when the values are
    // assigned. Each is bound to a local variable, so the result can be read without going through
    // the database.
    if (c.haveQuality)
      db.createKey("display.quality", quality);
    if (c.haveLineShade)
      db.createKey("display.lineShade", lineShade);
    if (c.haveAspect)
      db.createKey("display.pixelAspectRatio", aspect);
    if (c.haveVolume)
      db.createKey("sound.volume", volume);
    TamrovexMachineConfiguration m(db, c.code, romDir);
    // A variable whose key was not created is bound to nothing and must keep its 9. The comparison
    // is exact, so 0.878 has to arrive as the same double and not by way of a float.
    EXPECT_EQ(quality, c.haveQuality ? c.quality : 9);
    EXPECT_EQ(lineShade, c.haveLineShade ? c.lineShade : 9.0);
    EXPECT_EQ(aspect, c.haveAspect ? c.aspect : 9.0);
    EXPECT_EQ(volume, c.haveVolume ? c.volume : 9.0);
  }
}

// A name clash must make the constructor throw and must leave the key that was there before
// untouched.
TEST(MachineConfiguration, ExistingMachineKeyIsRejected)
{
  ConfigurationDB db;
  std::string taken("keep");
  // The code used below is a ZX Spectrum 128, whose key set includes segment 0x01, so this name is
  // certain to collide. A segment that family lacks, such as 0x02, would not.
  db.createKey("memory.rom.01.file", taken);
  try {
    TamrovexMachineConfiguration m(db, UINT64_C(0x0000000002080000), romDir);
    // Reached only if the constructor did not throw. It also leaves the test function, so the
    // check after the handler is skipped.
    FAIL() << "no exception";
  }
  catch (Tamrovex::Exception& e) {
    EXPECT_STREQ(e.what(),
                 "cannot create configuration variable: the key name is "
                 "already in use");
  }
  // The variable behind this key was declared outside the try block, so it is still alive here.
  // The value "keep" shows that the failed constructor neither rebound nor overwrote it.
  EXPECT_EQ(std::string(db["memory.rom.01.file"]), "keep");
}

// The keys are bound to the object: an assignment through the database
// reaches its members.
TEST(MachineConfiguration, KeysAreBoundToMembers)
{
  ConfigurationDB db;
  TamrovexMachineConfiguration m(db, UINT64_C(0x0000000000810011), romDir);
  // Each of the three assignments changes what the code gave: for 0x810011 segment 0x43 is empty,
  // the CPU clock is 4000000 and the SD card is off. The checks below would therefore fail if the
  // database kept copies of its own.
  db["memory.rom.43.file"] = std::string("x.rom");
  db["vm.cpuClockFrequency"] = 6000000U;
  db["sdext.enabled"] = true;
  // The array is indexed by the segment number itself, so the "43" in the key is hexadecimal and
  // stands for element 0x43, not 43.
  EXPECT_EQ(m.memory.rom[0x43].file, "x.rom");
  EXPECT_EQ(m.cpuClockFrequency, 6000000U);
  EXPECT_TRUE(m.sdext.enabled);
}
