// The preset catalogue and the user defaults: the 97 preset rows, the two
// keyboard maps, the directory, display and sound defaults, and the
// databases of the user configuration files, checked through the files
// written by the configuration database.

#include "installer/PresetConfigurations.hpp"
#include "installer/TamrovexMachineConfiguration.hpp"
#include "installer/window/TamrovexConfigInstallerGUI.hpp"
#include "common/Exception.hpp"
#include "file/File.hpp"
#include "PresetTestSupport.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/TestFiles.hpp"

using PresetTestSupport::keysOf;
using PresetTestSupport::parseLines;
using PresetTestSupport::TempDir;
using PresetTestSupport::textOf;
using PresetTestSupport::valuesOf;
using Tamrovex::ConfigurationDB;

namespace {

  // Builds configuration databases from preset codes, keyboard map indexes and default-value
  // holders, then compares what they write with tables of expected values kept here. A typical
  // test creates a temporary directory and a database, lets a holder's constructor add its keys,
  // and only then writes the database and parses it into names and values. The preset tests go
  // through the catalogue twice: once for names, RAM sizes and key counts, once for the ROM image
  // in each segment. The remaining tests load a state file into a second machine and write presets
  // to good and bad paths.
  const char *romDir = "/data/roms/";

  // Rows are matched with the catalogue by index, so a preset added, removed or moved there needs
  // the same change here.
  struct PresetFacts {
    const char *fileName;
    // Compared with memory.ram.size, and not always the number in the file name: the TVC_32k rows
    // expect 48, TVC_64k rows 80 and TVC_64k+ rows 128.
    int ramKB;
    // Compared with vm.enableFileIO. The name alone does not give it: the EXDOS_utils presets have
    // it on without "FileIO" in their names, while the IDE_utils and SDEXT_utils presets have it
    // off.
    bool fileIO;
  };

  // File name, RAM size and file I/O switch of every preset, in catalogue
  // order.
  const PresetFacts presetFacts[] = {
    { "ep128brd/EP2048k_EXOS24_EXDOS_utils.cfg", 2048, true },
    { "ep128brd/EP_128k_EXDOS.cfg", 128, false },
    { "ep128brd/EP_128k_EXDOS_FileIO.cfg", 128, true },
    { "ep128brd/EP_128k_EXDOS_FileIO_SpectrumEmulator.cfg", 128, true },
    { "ep128brd/EP_128k_EXDOS_TASMON.cfg", 128, false },
    { "ep128brd/EP_128k_Tape.cfg", 128, false },
    { "ep128brd/EP_128k_Tape_FileIO.cfg", 128, true },
    { "ep128brd/EP_128k_Tape_FileIO_TASMON.cfg", 128, true },
    { "ep128brd/EP_128k_Tape_TASMON.cfg", 128, false },
    { "ep128brd/EP_640k_EXOS232_EXDOS.cfg", 640, false },
    { "ep128brd/EP_640k_EXOS232_EXDOS_utils.cfg", 640, true },
    { "ep128brd/EP_640k_EXOS232_IDE_utils.cfg", 640, false },
    { "ep128brd/EP_640k_EXOS24_SDEXT_utils.cfg", 640, false },
    { "ep128esp/EP2048k_EXOS24_EXDOS_utils.cfg", 2048, true },
    { "ep128esp/EP_128k_EXDOS.cfg", 128, false },
    { "ep128esp/EP_128k_EXDOS_FileIO.cfg", 128, true },
    { "ep128esp/EP_128k_EXDOS_FileIO_SpectrumEmulator.cfg", 128, true },
    { "ep128esp/EP_128k_EXDOS_TASMON.cfg", 128, false },
    { "ep128esp/EP_128k_Tape.cfg", 128, false },
    { "ep128esp/EP_128k_Tape_FileIO.cfg", 128, true },
    { "ep128esp/EP_128k_Tape_FileIO_TASMON.cfg", 128, true },
    { "ep128esp/EP_128k_Tape_TASMON.cfg", 128, false },
    { "ep128esp/EP_640k_EXOS232_EXDOS.cfg", 640, false },
    { "ep128esp/EP_640k_EXOS232_EXDOS_utils.cfg", 640, true },
    { "ep128esp/EP_640k_EXOS232_IDE_utils.cfg", 640, false },
    { "ep128esp/EP_640k_EXOS24_SDEXT_utils.cfg", 640, false },
    { "ep128hun/EP2048k_EXOS24_EXDOS_utils.cfg", 2048, true },
    { "ep128hun/EP_128k_EXDOS.cfg", 128, false },
    { "ep128hun/EP_128k_EXDOS_FileIO.cfg", 128, true },
    { "ep128hun/EP_128k_EXDOS_FileIO_SpectrumEmulator.cfg", 128, true },
    { "ep128hun/EP_128k_EXDOS_TASMON.cfg", 128, false },
    { "ep128hun/EP_128k_Tape.cfg", 128, false },
    { "ep128hun/EP_128k_Tape_FileIO.cfg", 128, true },
    { "ep128hun/EP_128k_Tape_FileIO_TASMON.cfg", 128, true },
    { "ep128hun/EP_128k_Tape_TASMON.cfg", 128, false },
    { "ep128hun/EP_640k_EXOS22_EXDOS.cfg", 640, false },
    { "ep128hun/EP_640k_EXOS23_EXDOS.cfg", 640, false },
    { "ep128hun/EP_640k_EXOS232_EXDOS.cfg", 640, false },
    { "ep128hun/EP_640k_EXOS232_EXDOS_utils.cfg", 640, true },
    { "ep128hun/EP_640k_EXOS232_IDE_utils.cfg", 640, false },
    { "ep128hun/EP_640k_EXOS24_SDEXT_utils.cfg", 640, false },
    { "ep128uk/EP2048k_EXOS24_EXDOS_utils.cfg", 2048, true },
    { "ep128uk/EP_128k_EXDOS.cfg", 128, false },
    { "ep128uk/EP_128k_EXDOS_EP-PLUS.cfg", 128, false },
    { "ep128uk/EP_128k_EXDOS_EP-PLUS_TASMON.cfg", 128, false },
    { "ep128uk/EP_128k_EXDOS_FileIO.cfg", 128, true },
    { "ep128uk/EP_128k_EXDOS_FileIO_SpectrumEmulator.cfg", 128, true },
    { "ep128uk/EP_128k_EXDOS_NoCartridge.cfg", 128, false },
    { "ep128uk/EP_128k_EXDOS_TASMON.cfg", 128, false },
    { "ep128uk/EP_128k_Tape.cfg", 128, false },
    { "ep128uk/EP_128k_Tape_EP-PLUS.cfg", 128, false },
    { "ep128uk/EP_128k_Tape_FileIO.cfg", 128, true },
    { "ep128uk/EP_128k_Tape_FileIO_TASMON.cfg", 128, true },
    { "ep128uk/EP_128k_Tape_NoCartridge.cfg", 128, false },
    { "ep128uk/EP_128k_Tape_NoCartridge_FileIO.cfg", 128, true },
    { "ep128uk/EP_128k_Tape_TASMON.cfg", 128, false },
    { "ep128uk/EP_640k_EXOS232_EXDOS.cfg", 640, false },
    { "ep128uk/EP_640k_EXOS232_EXDOS_utils.cfg", 640, true },
    { "ep128uk/EP_640k_EXOS232_IDE_utils.cfg", 640, false },
    { "ep128uk/EP_640k_EXOS24_SDEXT_utils.cfg", 640, false },
    { "ep64/EP_64k_EXDOS.cfg", 64, false },
    { "ep64/EP_64k_EXDOS_FileIO.cfg", 64, true },
    { "ep64/EP_64k_EXDOS_NoCartridge.cfg", 64, false },
    { "ep64/EP_64k_EXDOS_TASMON.cfg", 64, false },
    { "ep64/EP_64k_Tape.cfg", 64, false },
    { "ep64/EP_64k_Tape_FileIO.cfg", 64, true },
    { "ep64/EP_64k_Tape_NoCartridge.cfg", 64, false },
    { "ep64/EP_64k_Tape_TASMON.cfg", 64, false },
    { "zx/ZX_16k.cfg", 16, false },
    { "zx/ZX_16k_FileIO.cfg", 16, true },
    { "zx/ZX_48k.cfg", 48, false },
    { "zx/ZX_48k_FileIO.cfg", 48, true },
    { "zx/ZX_48k_GW03.cfg", 48, false },
    { "zx/ZX_128k.cfg", 128, false },
    { "zx/ZX_128k_FileIO.cfg", 128, true },
    { "cpc/CPC_64k.cfg", 64, false },
    { "cpc/CPC_64k_AMSDOS.cfg", 64, false },
    { "cpc/CPC_128k.cfg", 128, false },
    { "cpc/CPC_128k_AMSDOS.cfg", 128, false },
    { "cpc/CPC_576k.cfg", 576, false },
    { "cpc/CPC_576k_AMSDOS.cfg", 576, false },
    { "tvc/TVC_32k_V12.cfg", 48, false },
    { "tvc/TVC_32k_V22.cfg", 48, false },
    { "tvc/TVC_64k_V12.cfg", 80, false },
    { "tvc/TVC_64k_V22.cfg", 80, false },
    { "tvc/TVC_64k_V22_FileIO.cfg", 80, true },
    { "tvc/TVC_64k_V22_SDEXT.cfg", 80, false },
    { "tvc/TVC_64k+_V12.cfg", 128, false },
    { "tvc/TVC_64k+_V12_FileIO.cfg", 128, true },
    { "tvc/TVC_64k+_V12_SDEXT.cfg", 128, false },
    { "tvc/TVC_64k+_V12_UPM.cfg", 128, false },
    { "tvc/TVC_64k+_V12_VTDOS.cfg", 128, false },
    { "tvc/TVC_64k+_V22.cfg", 128, false },
    { "tvc/TVC_64k+_V22_FileIO.cfg", 128, true },
    { "tvc/TVC_64k+_V22_SDEXT.cfg", 128, false },
    { "tvc/TVC_64k+_V22_VTDOS.cfg", 128, false },
    { "tvc/TVC_64k+_V22_VTDOS_CART.cfg", 128, false },
  };

  // The US map as host key codes per row of eight emulated keys;
  // "a/b" gives both alternatives, "-" is -1. Keys 0x50-0x6F have none.
  const char *const usMapRows[][2] = {
    { "00", "006E 005C 0062 0063 0076 0078 007A FFE1" },
    { "08", "0068 FFE5 0067 0064 0066 0073 0061 FFE3/FFE4" },
    { "10", "0075 0071 0079 0072 0074 0065 0077 FF09" },
    { "18", "0037 0031 0036 0034 0035 0033 0032 FF1B" },
    { "20", "FFC1 FFC5 FFC0 FFC3 FFC2 FFC4 FFBF FFBE" },
    { "28", "0038 - 0039 002D 0030 003D FF08 -" },
    { "30", "006A - 006B 003B 006C 0027 005D -" },
    { "38", "FF61/FF57 FF54 FF53 FF52 FF13/FF50 FF51 FF0D FFEA/FE03" },
    { "40", "006D FFFF 002C 002F 002E FFE2 0020 FF63" },
    { "48", "0069 - 006F 0060 0070 005B - -" },
    { "70", "FFB9/C001 FFB7/C000 FFB5/C003 FFAF/C002 FFAB/C010 - - -" },
    { "78", "FFB6/C005 FFB4/C004 FFB2/C007 FFB8/C006 FFB0/C011 - - -" },
  };

  // The 256 values of the US map, indexed by 2 * key + alternative.
  std::vector<int> expectedUSMap()
  {
    // Starting from -1 covers the keys without a row, the "-" cells and the missing second
    // alternatives, so the loop writes only real codes.
    std::vector<int> map(256, -1);
    for (const auto& row : usMapRows) {
      // The row label is the hexadecimal number of its first key; row "78" starts at key 120 and
      // fills entries 240 to 255.
      int key = int(std::strtol(row[0], nullptr, 16));
      std::istringstream cells(row[1]);
      std::string cell;
      while (cells >> cell) {
        if (cell != "-") {
          size_t slash = cell.find('/');
          // Without a slash, substr(0, npos) takes the whole cell. The last cell of row "08",
          // "FFE3/FFE4", belongs to key 0x0F, so entry 30 becomes 0xFFE3 and entry 31 becomes
          // 0xFFE4.
          map[2 * key] =
              int(std::strtol(cell.substr(0, slash).c_str(), nullptr, 16));
          if (slash != std::string::npos) {
            map[2 * key + 1] =
                int(std::strtol(cell.substr(slash + 1).c_str(), nullptr, 16));
          }
        }
        // Advances for "-" as well, otherwise the codes after an empty cell would move to the
        // wrong keys.
        key++;
      }
      // Rows start at a multiple of eight, so a row with seven or nine cells ends off that
      // boundary and is reported by its label.
      EXPECT_EQ(key % 8, 0) << row[0];
    }
    return map;
  }

  // Turns an index of the 256-entry map back into a key name: the upper bits are the emulated key,
  // the lowest bit the alternative. Index 3 gives "keyboard.01.1" and index 154 gives
  // "keyboard.4D.0".
  std::string keyboardKey(int i)
  {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "keyboard.%02X.%X", i >> 1, i & 1);
    return buf;
  }

  // Uses a new database for each call, because creating the keyboard keys twice in one database
  // throws. The text is returned as a string, so a test can call this repeatedly with the same
  // directory and file name.
  std::string keyboardFileText(int mapIndex, const TempDir& dir)
  {
    ConfigurationDB db;
    Tamrovex::createKeyboardMapKeys(db, mapIndex);
    return textOf(db, dir, "keyboard.cfg");
  }

  // Starts each test that may report an error without an X display, so
  // that the installer's error window writes to the standard error stream
  // instead of waiting for a user.
  class NoDisplay {
   public:
    // Changes the environment of the whole process, so an object of this class has to be created
    // before the installer GUI that it is meant to affect.
    NoDisplay()
    {
      const char *d = std::getenv("DISPLAY");
      hadDisplay_ = (d != nullptr);
      // The text is copied before unsetenv, since the pointer from getenv may no longer be valid
      // after the variable is removed.
      if (d)
        saved_ = d;
      unsetenv("DISPLAY");
    }
    ~NoDisplay()
    {
      // If DISPLAY was not set at the start it stays unset; otherwise the old value returns for
      // the tests that follow.
      if (hadDisplay_)
        setenv("DISPLAY", saved_.c_str(), 1);
    }

   private:
    // Kept apart from the saved text so that a variable set to an empty string is not confused
    // with one that was not set.
    bool hadDisplay_;
    std::string saved_;
  };

}  // namespace

// Every preset row: its name in order, the RAM size and file I/O switch
// that its code decodes to, and the key count of the family that its folder
// names.
TEST(PresetCatalogue, RowsDecodeToTheirStatedMachines)
{
  // Fatal on a mismatch, because the loop below runs to the catalogue's count and would index past
  // the end of presetFacts if the catalogue were longer.
  ASSERT_EQ(sizeof(presetFacts) / sizeof(presetFacts[0]),
            Tamrovex::presetConfigurationCount);
  // The number of keys that a machine configuration creates depends on its family: the five
  // Enterprise folders share 57, the other families have their own counts.
  const std::map<std::string, size_t> keyCountOfFolder = {
    { "ep128brd", 57 }, { "ep128esp", 57 }, { "ep128hun", 57 },
    { "ep128uk", 57 },  { "ep64", 57 },     { "zx", 10 },
    { "cpc", 24 },      { "tvc", 18 }
  };
  std::set<std::string> names;
  // Collects the codes as a set, so that two presets with the same code leave it smaller than the
  // catalogue.
  std::set<uint64_t> codes;
  for (size_t i = 0; i < Tamrovex::presetConfigurationCount; i++) {
    const Tamrovex::PresetConfiguration& row =
        Tamrovex::presetConfigurations[i];
    SCOPED_TRACE(row.fileName);
    EXPECT_STREQ(row.fileName, presetFacts[i].fileName) << "row " << i;
    names.insert(row.fileName);
    codes.insert(row.presetCode);
    std::string name(row.fileName);
    size_t slash = name.find('/');
    ASSERT_NE(slash, std::string::npos);
    // Has to be fatal: the lookup with at() further down would throw for a folder that is not in
    // the map.
    ASSERT_EQ(keyCountOfFolder.count(name.substr(0, slash)), 1U);
    EXPECT_EQ(name.substr(name.size() - 4), ".cfg");
    TempDir dir;
    ConfigurationDB db;
    // The constructor decodes the preset code and adds the machine's keys to db, so the values can
    // be read only after this line.
    TamrovexMachineConfiguration m(db, row.presetCode, romDir);
    std::map<std::string, std::string> values = valuesOf(db, dir);
    // Counted before the lookups below, because operator[] on the map would insert a missing key
    // and change the size.
    EXPECT_EQ(values.size(), keyCountOfFolder.at(name.substr(0, slash)));
    EXPECT_EQ(values["memory.ram.size"], std::to_string(presetFacts[i].ramKB));
    EXPECT_EQ(values["vm.enableFileIO"], presetFacts[i].fileIO ? "Yes" : "No");
  }
  // Sets drop duplicates, so 97 entries mean that no name, and on the next line no code, occurs
  // twice.
  EXPECT_EQ(names.size(), 97U);
  EXPECT_EQ(codes.size(), 97U);
}

namespace {

  // The image in one ROM segment of a decoded preset, without the ROM
  // directory; empty when the segment has none.
  std::string imageIn(std::map<std::string, std::string>& values, int segment)
  {
    char key[32];
    // Segment 4 gives "memory.rom.04.file"; the two-digit uppercase form must match the key names
    // in the database.
    std::snprintf(key, sizeof(key), "memory.rom.%02X.file", segment);
    // Asks with count() first, so that looking at a segment which the machine family does not have
    // adds nothing to the caller's map.
    if (values.count(key) == 0)
      return "";
    std::string v = values[key];
    // The file stores strings in quotes, so the prefix is the opening quote and the directory with
    // its final slash, 12 characters in all.
    std::string prefix = std::string("\"") + romDir;
    // A key can exist with an empty name; this gives the same result as a missing key.
    if (v == "\"\"")
      return "";
    // Guards the subtraction in the last line: with a shorter value the unsigned length would wrap
    // around. The raw value is returned so that the caller's comparison shows it.
    if (v.size() < prefix.size() + 1) {
      ADD_FAILURE() << key << " " << v;
      return v;
    }
    EXPECT_EQ(v.compare(0, prefix.size(), prefix), 0) << key << " " << v;
    EXPECT_EQ(v.back(), '"') << key;
    // Cuts off the prefix and the closing quote. For the quoted path /data/roms/exos21.rom, 23
    // characters long, it takes 23 - 12 - 1 = 10 characters from position 12, which is
    // "exos21.rom".
    return v.substr(prefix.size(), v.size() - prefix.size() - 1);
  }

  // Gathers the distinct images of all segments, so that a check can also find an image that sits
  // in an unexpected segment. An image spread over two segments counts once.
  std::set<std::string> imagesOf(std::map<std::string, std::string>& values)
  {
    std::set<std::string> images;
    // Runs through 0x43, the highest segment in allSegments; the gaps between the blocks give
    // empty names and are skipped.
    for (int s = 0; s < 0x44; s++) {
      if (!imageIn(values, s).empty())
        images.insert(imageIn(values, s));
    }
    return images;
  }

  // Fixes the order in which utilityLines reads the segments, and so the order of the lines that
  // are compared between folders.
  const int allSegments[] = { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                              0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23,
                              0x30, 0x31, 0x32, 0x33, 0x40, 0x41, 0x42, 0x43 };

  // A plain, case-sensitive substring search, so the underscores in the words matter: "_EXOS23_"
  // is not found in a name with "_EXOS232_", nor "_64k_" in one with "_640k_".
  bool has(const std::string& name, const char *word)
  {
    return (name.find(word) != std::string::npos);
  }

  // Enterprise folders: language ROM, disk ROM, and the EXOS 2.32 / 2.4
  // images of that language.
  struct Folder {
    const char *folder;
    const char *languageROM;  // null: none
    // Expected in segment 0x20 of the presets whose names do not contain "_Tape".
    const char *exdos;
    // Not always in the folder's own language: the ep128brd row expects exos232uk.rom here, but
    // exos24brd.rom for 2.4.
    const char *exos232;
    const char *exos24;
  };
  // No ep64 preset has "_EXOS232_" or "_EXOS24_" in its name, so the two "none" entries of that
  // row are not compared with any image.
  const Folder folders[] = {
    { "ep128brd", "brd.rom", "exdos14isdos10uk-brd.rom", "exos232uk.rom",
      "exos24brd.rom" },
    { "ep128esp", "esp.rom", "exdos14isdos10uk-esp.rom", "exos232esp.rom",
      "exos24es.rom" },
    { "ep128hun", "hun.rom", "exdos14isdos10uk-hfont.rom", "exos232hun.rom",
      "exos24hu.rom" },
    { "ep128uk", nullptr, "exdos14isdos10uk.rom", "exos232uk.rom",
      "exos24uk.rom" },
    { "ep64", nullptr, "exdos10.rom", "none", "none" },
  };

  // The Hungarian versions of four utilities, with the English ones they
  // stand for in the Hungarian folder.
  const std::map<std::string, std::string> hungarianUtility = {
    { "heassekn.rom", "heass10uk.rom" },
    { "zt19hun.rom", "zt19uk.rom" },
    { "zx41.rom", "zx41uk.rom" },
    { "epd19hft.rom", "epd19uk.rom" }
  };
  // Reverses the lookup of the table above, so that utilityLines can recognise an English image
  // where the Hungarian one belongs.
  std::set<std::string> englishUtilities()
  {
    std::set<std::string> english;
    for (const auto& kv : hungarianUtility)
      english.insert(kv.second);
    return english;
  }

  // The images of an Enterprise preset (folder ep, file name) against what
  // its name promises.
  void checkEnterpriseImages(const Folder& ep, const std::string& folder,
                             const std::string& name,
                             std::map<std::string, std::string>& v,
                             const std::set<std::string>& images)
  {
    bool ep64 = (folder == "ep64");
    // The default for names without an EXOS version. A name with one replaces it below:
    // "EP_640k_EXOS23_EXDOS.cfg" expects exos23.rom.
    std::string exos = (ep64 ? "exos20.rom" : "exos21.rom");
    if (has(name, "_EXOS24_"))
      exos = ep.exos24;
    else if (has(name, "_EXOS232_"))
      exos = ep.exos232;
    else if (has(name, "_EXOS22_"))
      exos = "exos22.rom";
    else if (has(name, "_EXOS23_"))
      exos = "exos23.rom";
    EXPECT_EQ(imageIn(v, 0x00), exos);
    // A tape machine must have this segment empty; having no EXDOS in the name is not enough.
    EXPECT_EQ(imageIn(v, 0x20), has(name, "_Tape") ? "" : ep.exdos);
    // Compares two truth values, so the image must be present where promised and absent elsewhere.
    // All the utility collections carry it, including the IDE and SDEXT ones whose file I/O switch
    // is off.
    EXPECT_EQ(imageIn(v, 0x10) == "epfileio.rom",
              has(name, "FileIO") || has(name, "utils"));
    // BASIC is in the 64k and 128k machines that have a cartridge.
    bool small = (has(name, "_64k_") || has(name, "_128k_"));
    // Collected from all segments rather than one, so that the wrong BASIC version, or both
    // versions together, fails the comparison below.
    std::set<std::string> basic;
    for (const char *b : { "basic20.rom", "basic21.rom" }) {
      if (images.count(b))
        basic.insert(b);
    }
    bool tasmon = has(name, "TASMON");
    if (small && !has(name, "NoCartridge")) {
      const char *basicROM = (ep64 ? "basic20.rom" : "basic21.rom");
      EXPECT_EQ(basic, std::set<std::string>{ basicROM });
      // TASMON takes 0x04-0x05 and pushes BASIC to 0x06; otherwise a
      // language ROM keeps 0x04 and BASIC moves to 0x05.
      EXPECT_EQ(imageIn(v, tasmon ? 0x06 : (ep.languageROM ? 0x05 : 0x04)),
                basicROM);
    }
    else {
      // Covers the 640k and 2048k machines as well as the small ones without a cartridge.
      EXPECT_TRUE(basic.empty());
    }
    // Finding the language ROMs by name also shows one that belongs to another folder.
    std::set<std::string> language;
    for (const char *l : { "brd.rom", "esp.rom", "hun.rom" }) {
      if (images.count(l))
        language.insert(l);
    }
    if (ep.languageROM) {
      EXPECT_EQ(language, std::set<std::string>{ ep.languageROM });
      // The place depends on what else is installed: 0x07 behind TASMON and BASIC, 0x43 in a
      // utility collection, and 0x04 otherwise. The Spanish TASMON presets, for example, expect
      // esp.rom in 0x07.
      EXPECT_EQ(imageIn(v, tasmon ? 0x07 : (has(name, "utils") ? 0x43 : 0x04)),
                ep.languageROM);
    }
    else {
      EXPECT_TRUE(language.empty());
    }
    if (tasmon) {
      EXPECT_EQ(imageIn(v, 0x04), "asmon15.rom");
      EXPECT_EQ(imageIn(v, 0x05), "asmon15.rom");
    }
    std::string zx41 = (folder == "ep128hun" ? "zx41.rom" : "zx41uk.rom");
    // Limited to the 64k and 128k machines, because zx41 is also one of the utilities and a larger
    // machine may hold it without "SpectrumEmulator" in its name.
    if (small) {
      EXPECT_EQ(images.count("asmon15.rom") == 1, tasmon);
      EXPECT_EQ(imageIn(v, 0x30), has(name, "SpectrumEmulator") ? zx41 : "");
    }
    EXPECT_EQ(images.count("ep-plus.rom") == 1, has(name, "EP-PLUS"));
    if (has(name, "EP-PLUS")) {
      // Follows BASIC directly: in 0x05 when BASIC is in 0x04, or in 0x07 when TASMON has moved
      // BASIC to 0x06. The names with EP-PLUS are all in ep128uk, which has no language ROM to
      // compete for these segments.
      EXPECT_EQ(imageIn(v, tasmon ? 0x07 : 0x05), "ep-plus.rom");
    }
    EXPECT_EQ(imageIn(v, 0x42) == "ide12.rom", has(name, "_IDE_"));
    // The SDEXT option has two parts that must agree with the name: this switch and the image in
    // segment 0x07.
    EXPECT_EQ(v["sdext.enabled"], has(name, "SDEXT") ? "Yes" : "No");
    EXPECT_EQ(imageIn(v, 0x07) == "sdext05.rom", has(name, "SDEXT"));
  }

  // A utility collection ("..._utils.cfg") as "segment image offset" lines,
  // with the Hungarian versions of four utilities taken for the English
  // ones and the language ROM (or pascal12.rom in its place in the English
  // 2048k machine) left out, so that every folder gives the same lines.
  std::vector<std::string> utilityLines(const Folder& ep,
                                        const std::string& folder,
                                        std::map<std::string, std::string>& v)
  {
    // Static, so the set is built on the first call and shared by the later ones.
    static const std::set<std::string> englishUtility = englishUtilities();
    std::vector<std::string> lines;
    for (int seg : allSegments) {
      std::string image = imageIn(v, seg);
      // The EXOS and EXDOS file names differ between languages, so they are reduced to a common
      // word; checkEnterpriseImages has already compared the exact names. The order of these
      // branches matters, since the first match decides the line.
      if (image.compare(0, 4, "exos") == 0)
        image = "EXOS";
      else if (image.compare(0, 5, "exdos") == 0)
        image = "EXDOS";
      else if (folder == "ep128hun" && hungarianUtility.count(image))
        image = hungarianUtility.at(image);
      else if (folder == "ep128hun" && englishUtility.count(image))
        image += " in the Hungarian folder";
      else if (image.empty() || image == "pascal12.rom"
               || (ep.languageROM && image == ep.languageROM))
        continue;
      char key[32];
      std::snprintf(key, sizeof(key), "memory.rom.%02X.offset", seg);
      // The segment is written in decimal, so an image in segment 0x20 starts its line with "32".
      // Including the offset also catches a utility whose segments are swapped.
      lines.push_back(std::to_string(seg) + " " + image + " " + v[key]);
    }
    return lines;
  }

}  // namespace

// The ROM images that the code of every preset selects agree with what its
// folder and file name promise, so that a wrong bit in a code shows even
// where it changes neither the RAM size nor the file I/O switch.
TEST(PresetCatalogue, ImagesMatchTheNameOfEveryPreset)
{
  // Rows of each family: Enterprise, ZX, CPC, TVC.
  size_t checked[4] = { 0, 0, 0, 0 };
  // The utility collections of each language folder (utilityLines): they
  // must hold the same utilities in every folder.
  std::map<std::string, std::map<std::string, std::vector<std::string>>>
      utilities;
  for (const Tamrovex::PresetConfiguration& row :
       Tamrovex::presetConfigurations) {
    SCOPED_TRACE(row.fileName);
    std::string fileName(row.fileName);
    // For "zx/ZX_48k.cfg" the folder is "zx", and the name starts one character after it, past the
    // slash: "ZX_48k.cfg".
    std::string folder = fileName.substr(0, fileName.find('/'));
    std::string name = fileName.substr(folder.size() + 1);
    TempDir dir;
    ConfigurationDB db;
    TamrovexMachineConfiguration m(db, row.presetCode, romDir);
    std::map<std::string, std::string> v = valuesOf(db, dir);
    std::set<std::string> images = imagesOf(v);
    // Stays null for the ZX, CPC and TVC folders, which sends them to their own branches below.
    const Folder *ep = nullptr;
    for (const Folder& f : folders) {
      if (folder == f.folder)
        ep = &f;
    }
    if (ep) {
      checked[0]++;
      // The shared Enterprise checks come first, so the reduced names in utilityLines do not hide
      // a wrong language version.
      checkEnterpriseImages(*ep, folder, name, v, images);
      if (has(name, "utils"))
        utilities[name][folder] = utilityLines(*ep, folder, v);
    }
    else if (folder == "zx") {
      checked[1]++;
      // The 16k and 48k machines share zx48.rom; only GW03 in the name changes the image of a 48k
      // machine.
      EXPECT_EQ(imageIn(v, 0x00),
                has(name, "_128k")
                    ? "zx128.rom"
                    : (has(name, "GW03") ? "zx48gw03.rom" : "zx48.rom"));
    }
    else if (folder == "cpc") {
      checked[2]++;
      // The 64k machines are the 464 and the 664 (the latter with its
      // built-in AMSDOS), the larger ones the 6128.
      const char *system =
          (has(name, "_64k")
               ? (has(name, "AMSDOS") ? "cpc664.rom" : "cpc464.rom")
               : "cpc6128.rom");
      EXPECT_EQ(imageIn(v, 0x00), system);
      // The same system image is expected in both segments, so a code that changes just one of
      // them fails.
      EXPECT_EQ(imageIn(v, 0x10), system);
      EXPECT_EQ(imageIn(v, 0x07), has(name, "AMSDOS") ? "cpc_amsdos.rom" : "");
    }
    else if (folder == "tvc") {
      checked[3]++;
      bool v12 = has(name, "_V12");
      // A TVC name must state exactly one of the two versions; otherwise v12 would silently choose
      // the image for an unclear name.
      EXPECT_NE(v12, has(name, "_V22"));
      EXPECT_EQ(imageIn(v, 0x00), v12 ? "tvc12_sys.rom" : "tvc22_sys.rom");
      EXPECT_EQ(imageIn(v, 0x02), v12 ? "tvc12_ext.rom" : "tvc22_ext.rom");
      // UPM and VTDOS_CART use this segment, while VTDOS alone leaves it empty.
      // "TVC_64k+_V22_VTDOS_CART.cfg" therefore expects tvc_dos12c.rom here and tvc_dos12d.rom in
      // segment 0x03.
      EXPECT_EQ(imageIn(v, 0x01),
                has(name, "UPM") ? "tvcupm_c.rom"
                                 : (has(name, "CART") ? "tvc_dos12c.rom" : ""));
      EXPECT_EQ(imageIn(v, 0x03),
                has(name, "UPM")
                    ? "tvcupm_d.rom"
                    : (has(name, "VTDOS") ? "tvc_dos12d.rom" : ""));
      EXPECT_EQ(imageIn(v, 0x04), has(name, "FileIO") ? "tvcfileio.rom" : "");
      EXPECT_EQ(v["sdext.enabled"], has(name, "SDEXT") ? "Yes" : "No");
    }
    else {
      // Without this, a preset in a new folder would pass with none of its images checked.
      ADD_FAILURE() << "unknown folder " << folder;
    }
  }
  // Four collection names, each expected in the four 128k language folders; the ep64 folder has
  // none.
  EXPECT_EQ(utilities.size(), 4U);
  for (const auto& collection : utilities) {
    SCOPED_TRACE(collection.first);
    EXPECT_EQ(collection.second.size(), 4U);
    for (const auto& folder : collection.second) {
      // Compares each folder with the first one in map order, which is ep128brd when all are
      // present, and names both on a mismatch.
      EXPECT_EQ(folder.second, collection.second.begin()->second)
          << folder.first << " and " << collection.second.begin()->first;
    }
  }
  // The family counts add up to the whole catalogue, 68 + 7 + 6 + 16 = 97, and show that no branch
  // was skipped or took another family's rows.
  EXPECT_EQ(checked[0], 68U);
  EXPECT_EQ(checked[1], 7U);
  EXPECT_EQ(checked[2], 6U);
  EXPECT_EQ(checked[3], 16U);
}

TEST(PresetCatalogue, USKeyboardMapFile)
{
  TempDir dir;
  std::string text = keyboardFileText(0, dir);
  // Checks the raw text once, with its tab and line end, because the parsed pairs below no longer
  // show them. 110 is the decimal form of 006E in the first table row.
  const std::string firstLines = "keyboard.00.0\t110\nkeyboard.00.1\t-1\n";
  EXPECT_EQ(text.substr(0, firstLines.size()), firstLines);
  auto lines = parseLines(text);
  // Fatal because the loop reads 256 elements by index.
  ASSERT_EQ(lines.size(), 256U);
  std::vector<int> expected = expectedUSMap();
  for (int i = 0; i < 256; i++) {
    // Checks position as well as presence: the file must list the keys in map index order.
    EXPECT_EQ(lines[i].first, keyboardKey(i));
    EXPECT_EQ(lines[i].second, std::to_string(expected[i])) << lines[i].first;
  }
  EXPECT_EQ(lines[255].first, "keyboard.7F.1");
}

// Map index 1 selects the Hungarian map; every other index the US map.
TEST(PresetCatalogue, HungarianMapDiffersInTwelveEntries)
{
  TempDir dir;
  auto us = parseLines(keyboardFileText(0, dir));
  auto hu = parseLines(keyboardFileText(1, dir));
  ASSERT_EQ(us.size(), 256U);
  ASSERT_EQ(hu.size(), 256U);
  // All the changes are in alternative 0. Keys 0x06 and 0x12 swap the codes for y and z: 0x7A and
  // 0x79 in the US map become 0x79 and 0x7A here.
  const std::map<std::string, int> changes = {
    { "keyboard.01.0", 0x01FB }, { "keyboard.06.0", 0x0079 },
    { "keyboard.12.0", 0x007A }, { "keyboard.2B.0", 0x00FC },
    { "keyboard.2C.0", 0x00F6 }, { "keyboard.2D.0", 0x00F3 },
    { "keyboard.33.0", 0x00E9 }, { "keyboard.35.0", 0x00E1 },
    { "keyboard.36.0", 0x00FA }, { "keyboard.43.0", 0x002D },
    { "keyboard.4B.0", 0x0030 }, { "keyboard.4D.0", 0x01F5 }
  };
  for (int i = 0; i < 256; i++) {
    ASSERT_EQ(hu[i].first, us[i].first);
    auto c = changes.find(hu[i].first);
    if (c == changes.end())
      EXPECT_EQ(hu[i].second, us[i].second) << hu[i].first;
    else
      EXPECT_EQ(hu[i].second, std::to_string(c->second)) << hu[i].first;
  }
  // Index 2 is "keyboard.01.0", whose new code 0x01FB is 507 in decimal.
  EXPECT_EQ(hu[2].second, "507");
  std::string usText = keyboardFileText(0, dir);
  // Values just outside 0 and 1 and a large one, to show that an unknown index falls back to the
  // US map instead of failing.
  for (int other : { 2, -1, 255 }) {
    SCOPED_TRACE(other);
    EXPECT_EQ(keyboardFileText(other, dir), usText);
  }
}

TEST(PresetCatalogue, HoldersRefuseKeysThatExist)
{
  struct Case {
    const char *what;
    // Lambdas without captures convert to this pointer type. The holders inside them are destroyed
    // on return while their key names stay in use, which is enough because the values are not read
    // again.
    void (*fill)(ConfigurationDB& db);
  };
  const Case cases[] = {
    { "keyboard",
      [](ConfigurationDB& db) { Tamrovex::createKeyboardMapKeys(db, 0); } },
    { "directories",
      [](ConfigurationDB& db) { Tamrovex::GUIDirectories d(db, "/x/"); } },
    { "display and sound",
      [](ConfigurationDB& db) { Tamrovex::DisplaySoundSettings s(db); } },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigurationDB db;
    // Outside the try block, so that an exception from the first fill fails the test instead of
    // passing for the expected one.
    c.fill(db);
    try {
      c.fill(db);
      ADD_FAILURE() << "no exception";
    }
    catch (Tamrovex::Exception& e) {
      EXPECT_STREQ(e.what(), "cannot create configuration variable: the key "
                             "name is already in use");
    }
  }
}

TEST(UserDefaults, GUIDirectoriesText)
{
  TempDir dir;
  ConfigurationDB db;
  // The root is given with its final slash, and the expected paths are that root followed directly
  // by a folder name. Four entries ignore the root and start as ".".
  Tamrovex::GUIDirectories dirs(db, "/data/emu/");
  EXPECT_EQ(textOf(db, dir), "gui.configDirectory\t\"/data/emu/config\"\n"
                             "gui.debuggerDirectory\t\".\"\n"
                             "gui.demoDirectory\t\"/data/emu/demo\"\n"
                             "gui.diskImageDirectory\t\"/data/emu/disk\"\n"
                             "gui.loadFileDirectory\t\".\"\n"
                             "gui.romImageDirectory\t\"/data/emu/roms\"\n"
                             "gui.screenshotDirectory\t\".\"\n"
                             "gui.snapshotDirectory\t\"/data/emu/snapshot\"\n"
                             "gui.soundFileDirectory\t\".\"\n"
                             "gui.tapeImageDirectory\t\"/data/emu/tape\"\n"
                             "\n");
}

TEST(UserDefaults, DisplaySoundSettingsText)
{
  TempDir dir;
  ConfigurationDB db;
  Tamrovex::DisplaySoundSettings settings(db);
  // Compares the full text, so the order of the keys, the number format and the empty line at the
  // end are checked too. These seven keys are the 7 in the key count of MachineUserFileContents.
  EXPECT_EQ(textOf(db, dir), "display.lineShade\t0.75\n"
                             "display.pixelAspectRatio\t1\n"
                             "display.quality\t2\n"
                             "sound.highQuality\tYes\n"
                             "sound.hwPeriods\t16\n"
                             "sound.latency\t0.07\n"
                             "sound.volume\t0.7071\n"
                             "\n");
}

namespace {

  // One machine user file's database, built in the installer's order.
  struct UserMachineConfig {
    // Declared first because members are constructed in order of declaration: the holders below
    // need the database to exist, and it is destroyed after them.
    ConfigurationDB db;
    Tamrovex::DisplaySoundSettings settings;
    // Must come after settings, since the machine's code also changes display and sound values: a
    // CPC expects quality 3 and volume 0.5 where the defaults are 2 and 0.7071.
    TamrovexMachineConfiguration machine;
    std::string workingDirectory;
    UserMachineConfig(uint64_t code, bool hungarian)
      : settings(db),
        machine(db, code, romDir),
        workingDirectory("/data/emu/files")
    {
      Tamrovex::createKeyboardMapKeys(db, hungarian ? 1 : 0);
      db.createKey("fileio.workingDirectory", workingDirectory);
    }
  };

  // Gives a ROM path in the quoted form used in the written file, the opposite of the trimming in
  // imageIn.
  std::string quoted(const char *romFile)
  {
    return std::string("\"") + romDir + romFile + "\"";
  }

}  // namespace

// The display and sound values and the machine of the four machine user
// files; the three other sound keys keep their defaults everywhere.
TEST(UserDefaults, MachineUserFileContents)
{
  struct Case {
    const char *file;
    uint64_t code;
    size_t machineKeys;
    // Kept as text and compared exactly, so a change in how floats are written fails as well as a
    // change of value.
    const char *quality, *lineShade, *aspect, *volume;
    // A selection of the machine's keys, not all of them; machineKeys covers the total.
    std::map<std::string, std::string> machine;
  };
  const Case cases[] = {
    { "ep128cfg.dat",
      UINT64_C(0x0000000000810011),
      57,
      "2",
      "0.75",
      "1",
      "0.7071",
      { { "memory.ram.size", "128" },
        { "memory.rom.00.file", quoted("exos21.rom") },
        { "memory.rom.01.file", quoted("exos21.rom") },
        { "memory.rom.04.file", quoted("basic21.rom") },
        { "memory.rom.20.file", quoted("exdos14isdos10uk.rom") },
        { "memory.rom.21.file", quoted("exdos14isdos10uk.rom") },
        { "vm.enableFileIO", "No" } } },
    { "zx128cfg.dat",
      UINT64_C(0x0000000002080000),
      10,
      "1",
      "0.75",
      "1",
      "0.7071",
      { { "memory.ram.size", "128" },
        { "memory.rom.00.file", quoted("zx128.rom") } } },
    { "cpc_cfg.dat",
      UINT64_C(0x0000000C00080000),
      24,
      "3",
      "0.5",
      "1",
      "0.5",
      { { "memory.ram.size", "128" },
        { "memory.rom.00.file", quoted("cpc6128.rom") },
        { "memory.rom.07.file", quoted("cpc_amsdos.rom") } } },
    { "tvc_cfg.dat",
      UINT64_C(0x00002A0000080000),
      18,
      "3",
      "0.75",
      "0.878",
      "0.625",
      { { "memory.ram.size", "128" },
        { "memory.rom.00.file", quoted("tvc22_sys.rom") },
        { "memory.rom.02.file", quoted("tvc22_ext.rom") },
        { "memory.rom.03.file", quoted("tvc_dos12d.rom") } } },
  };
  for (const Case& c : cases) {
    for (bool hungarian : { false, true }) {
      SCOPED_TRACE(testing::Message() << c.file << (hungarian ? " HU" : ""));
      TempDir dir;
      UserMachineConfig cfg(c.code, hungarian);
      std::map<std::string, std::string> v = valuesOf(cfg.db, dir);
      // Seven display and sound keys, the machine's own, 256 keyboard entries and the working
      // directory: 7 + 57 + 256 + 1 = 321 for the Enterprise file. Counted before operator[] can
      // add to the map.
      EXPECT_EQ(v.size(), 7 + c.machineKeys + 256 + 1);
      EXPECT_EQ(v["display.quality"], c.quality);
      EXPECT_EQ(v["display.lineShade"], c.lineShade);
      EXPECT_EQ(v["display.pixelAspectRatio"], c.aspect);
      EXPECT_EQ(v["sound.volume"], c.volume);
      EXPECT_EQ(v["sound.highQuality"], "Yes");
      EXPECT_EQ(v["sound.latency"], "0.07");
      EXPECT_EQ(v["sound.hwPeriods"], "16");
      EXPECT_EQ(v["fileio.workingDirectory"], "\"/data/emu/files\"");
      // 92 is 0x5C from the US table and 507 is 0x01FB from the Hungarian changes, so the two
      // entries show which map was used.
      EXPECT_EQ(v["keyboard.01.0"], hungarian ? "507" : "92");
      EXPECT_EQ(v["keyboard.4D.0"], hungarian ? "501" : "91");
      for (const auto& kv : c.machine)
        EXPECT_EQ(v[kv.first], kv.second) << kv.first;
    }
  }
}

// A user file written as a state file reads back into a database of the
// same shape: every key travels in the one configuration chunk. Float values
// come back to the chunk's 2^-32 fixed-point precision.
TEST(UserDefaults, StateFileRoundTrip)
{
  TempDir dir;
  std::string fileName = dir / "tvc_cfg.dat";
  std::map<std::string, std::string> written;
  {
    // The scope ends this configuration before the file is read, leaving the file as the only
    // source of its values.
    UserMachineConfig cfg(UINT64_C(0x00002A0000080000), true);
    written = valuesOf(cfg.db, dir);
    Tamrovex::File f;
    cfg.db.saveState(f);
    f.writeFile(fileName.c_str(), false, false);
  }
  // A different machine of the same family and other display values, so
  // that only the loaded chunk can make the values equal again.
  UserMachineConfig other(UINT64_C(0x0000850000080000), false);
  // Set through the holder after its key was created, to a value that differs from the saved 0.07.
  other.settings.soundLatency = 0.5;
  other.workingDirectory = "elsewhere";
  Tamrovex::File f(fileName.c_str(), false);
  // The database has to be registered before processAllChunks, so that the configuration chunk has
  // a handler when it is reached.
  other.db.registerChunkType(f);
  f.processAllChunks();
  std::map<std::string, std::string> loaded = valuesOf(other.db, dir);
  // With equal sizes and every written key found below, the loaded database can have no extra
  // keys.
  ASSERT_EQ(loaded.size(), written.size());
  const std::set<std::string> floatKeys = { "display.lineShade",
                                            "display.pixelAspectRatio",
                                            "sound.latency", "sound.volume" };
  for (const auto& kv : written) {
    ASSERT_EQ(loaded.count(kv.first), 1U) << kv.first;
    if (floatKeys.count(kv.first)) {
      // The tolerance leaves room for the fixed-point rounding, as 2^-32 is about 2.3e-10; the
      // written text may differ in its last digits.
      EXPECT_NEAR(std::strtod(loaded[kv.first].c_str(), nullptr),
                  std::strtod(kv.second.c_str(), nullptr), 1e-9)
          << kv.first;
    }
    else {
      EXPECT_EQ(loaded[kv.first], kv.second) << kv.first;
    }
  }
  // Reads the member itself, which shows that loading changes the holder's variable from 0.5 back
  // to 0.07 and not just the text that the database writes.
  EXPECT_NEAR(other.settings.soundLatency, 0.07, 1e-9);
}

TEST(PresetFiles, WritePresetFileWritesBelowConfigDirectory)
{
  // Comes before gui, so DISPLAY is already gone when the GUI is constructed and returns after the
  // GUI is destroyed.
  NoDisplay noDisplay;
  TempDir dir;
  TamrovexConfigInstallerGUI gui;
  std::string configDirectory = dir / "config/";
  ASSERT_EQ(mkdir(configDirectory.c_str(), 0755), 0);
  // The preset's folder must exist beforehand: the failure test below expects an error for a
  // missing directory.
  ASSERT_EQ(mkdir((configDirectory + "zx").c_str(), 0755), 0);
  ConfigurationDB db;
  TamrovexMachineConfiguration m(db, UINT64_C(0x0000000001030000), romDir);
  testing::internal::CaptureStderr();
  Tamrovex::writePresetFile(db, configDirectory, "zx/ZX_48k.cfg", gui);
  // An empty capture shows that no error was reported, since without a display the messages go to
  // this stream.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::string text = TestFiles::readFileText(configDirectory + "zx/ZX_48k.cfg");
  // The preset file must be identical to what the database writes by itself, with nothing added by
  // writePresetFile.
  EXPECT_EQ(text, textOf(db, dir));
  EXPECT_EQ(keysOf(db, dir).size(), 10U);
}

// A file that cannot be written is reported through the installer's error
// window (here: the standard error stream) and not thrown, so the next
// preset can still be written.
TEST(PresetFiles, WritePresetFileReportsFailures)
{
  NoDisplay noDisplay;
  TempDir dir;
  TamrovexConfigInstallerGUI gui;
  ConfigurationDB db;
  Tamrovex::createKeyboardMapKeys(db, 0);
  // The cases fail at different stages: opening in a missing directory, an empty or null name, and
  // writing. On Linux /dev/full can be opened but refuses every write as if the disk were full, so
  // it reaches the last message.
  struct Case {
    std::string configDirectory;
    const char *fileName;
    std::string message;
  };
  // the message names the file (or, without a name, the directory)
  const Case cases[] = {
    { dir / "missing/", "EP_Keyboard_US.cfg",
      "'" + dir.path()
          + "/missing/EP_Keyboard_US.cfg': error opening configuration file" },
    { dir.path() + "/", "", "'" + dir.path() + "/': invalid file name" },
    { dir.path() + "/", nullptr, "'" + dir.path() + "/': invalid file name" },
    { "/dev/", "full",
      "'/dev/full': error writing configuration file - is the disk full ?" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testing::internal::CaptureStderr();
    // Starts as true, so that if an exception prevents the assignment the check for false fails
    // too.
    bool written = true;
    EXPECT_NO_THROW(written = Tamrovex::writePresetFile(db, c.configDirectory,
                                                        c.fileName, gui));
    EXPECT_FALSE(written);
    // Requires the message to be the whole output, ended by one newline, so a second report for
    // the same failure would show.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message + "\n");
  }
  // The same database and GUI are used again after the failures, to show that neither is left
  // unusable.
  EXPECT_TRUE(Tamrovex::writePresetFile(db, dir.path() + "/",
                                        "EP_Keyboard_US.cfg", gui));
  EXPECT_EQ(
      parseLines(TestFiles::readFileText(dir / "EP_Keyboard_US.cfg")).size(),
      256U);
}
