/*
 * Supplies the contents of the configuration files that the installer writes: a table of machines
 * by file name and code, default directories, display and sound defaults, and two keyboard maps.
 * Callers put these into a ConfigurationDB, either by constructing a settings object on it or
 * through createKeyboardMapKeys, and then save that database, for presets through writePresetFile.
 * The keys are bound to the variables they are created from, so those must live as long as the
 * database is used: the settings objects hold theirs as members, while the keyboard tables last
 * for the whole program.
 */
#include "installer/PresetConfigurations.hpp"

#include "installer/InstallerFeedback.hpp"
#include "common/Exception.hpp"

#include <array>
#include <cstdio>
#include <exception>

namespace Tamrovex {

  // Rows are written in this order; the numbers at the right are row indexes, 0 to 96. The array
  // size comes from presetConfigurationCount: a surplus row does not compile, while a forgotten
  // one leaves a zero-filled row without a name, which writePresetFile rejects. Names are relative
  // to the configuration directory and include a subdirectory. Code differences do not carry over
  // between directories: the FileIO row differs from its plain row by 0x01000000 in ep128uk (rows
  // 42 and 45) but by 0x08000000 in zx (rows 68 and 69).
  const PresetConfiguration presetConfigurations[presetConfigurationCount] = {
    { "ep128brd/EP2048k_EXOS24_EXDOS_utils.cfg",
      UINT64_C(0x0289704409100406) },                                       // 0
    { "ep128brd/EP_128k_EXDOS.cfg", UINT64_C(0x0000000002120011) },         // 1
    { "ep128brd/EP_128k_EXDOS_FileIO.cfg", UINT64_C(0x0000000003120011) },  // 2
    { "ep128brd/EP_128k_EXDOS_FileIO_SpectrumEmulator.cfg",
      UINT64_C(0x0200000003120011) },                                       // 3
    { "ep128brd/EP_128k_EXDOS_TASMON.cfg", UINT64_C(0x0000000404140011) },  // 4
    { "ep128brd/EP_128k_Tape.cfg", UINT64_C(0x0000000002020011) },          // 5
    { "ep128brd/EP_128k_Tape_FileIO.cfg", UINT64_C(0x0000000003020011) },   // 6
    { "ep128brd/EP_128k_Tape_FileIO_TASMON.cfg",
      UINT64_C(0x0000000405040011) },                                      // 7
    { "ep128brd/EP_128k_Tape_TASMON.cfg", UINT64_C(0x0000000404040011) },  // 8
    { "ep128brd/EP_640k_EXOS232_EXDOS.cfg",
      UINT64_C(0x0000000002100204) },  // 9
    { "ep128brd/EP_640k_EXOS232_EXDOS_utils.cfg",
      UINT64_C(0x0CA4084409100204) },  // 10
    { "ep128brd/EP_640k_EXOS232_IDE_utils.cfg",
      UINT64_C(0x0CA7040409100204) },  // 11
    { "ep128brd/EP_640k_EXOS24_SDEXT_utils.cfg",
      UINT64_C(0x1CA5010009100404) },  // 12
    { "ep128esp/EP2048k_EXOS24_EXDOS_utils.cfg",
      UINT64_C(0x0289704441200806) },                                // 13
    { "ep128esp/EP_128k_EXDOS.cfg", UINT64_C(0x0000000010220011) },  // 14
    { "ep128esp/EP_128k_EXDOS_FileIO.cfg",
      UINT64_C(0x0000000011220011) },  // 15
    { "ep128esp/EP_128k_EXDOS_FileIO_SpectrumEmulator.cfg",
      UINT64_C(0x0200000011220011) },  // 16
    { "ep128esp/EP_128k_EXDOS_TASMON.cfg",
      UINT64_C(0x0000000420240011) },                                      // 17
    { "ep128esp/EP_128k_Tape.cfg", UINT64_C(0x0000000010020011) },         // 18
    { "ep128esp/EP_128k_Tape_FileIO.cfg", UINT64_C(0x0000000011020011) },  // 19
    { "ep128esp/EP_128k_Tape_FileIO_TASMON.cfg",
      UINT64_C(0x0000000421040011) },                                      // 20
    { "ep128esp/EP_128k_Tape_TASMON.cfg", UINT64_C(0x0000000420040011) },  // 21
    { "ep128esp/EP_640k_EXOS232_EXDOS.cfg",
      UINT64_C(0x0000000010200084) },  // 22
    { "ep128esp/EP_640k_EXOS232_EXDOS_utils.cfg",
      UINT64_C(0x0CA4084441200084) },  // 23
    { "ep128esp/EP_640k_EXOS232_IDE_utils.cfg",
      UINT64_C(0x0CA7040441200084) },  // 24
    { "ep128esp/EP_640k_EXOS24_SDEXT_utils.cfg",
      UINT64_C(0x1CA5010041200804) },  // 25
    { "ep128hun/EP2048k_EXOS24_EXDOS_utils.cfg",
      UINT64_C(0x0148F04601401006) },                                // 26
    { "ep128hun/EP_128k_EXDOS.cfg", UINT64_C(0x0000000080420011) },  // 27
    { "ep128hun/EP_128k_EXDOS_FileIO.cfg",
      UINT64_C(0x0000000081420011) },  // 28
    { "ep128hun/EP_128k_EXDOS_FileIO_SpectrumEmulator.cfg",
      UINT64_C(0x0100000081420011) },  // 29
    { "ep128hun/EP_128k_EXDOS_TASMON.cfg",
      UINT64_C(0x0000000500440011) },                                      // 30
    { "ep128hun/EP_128k_Tape.cfg", UINT64_C(0x0000000080020011) },         // 31
    { "ep128hun/EP_128k_Tape_FileIO.cfg", UINT64_C(0x0000000081020011) },  // 32
    { "ep128hun/EP_128k_Tape_FileIO_TASMON.cfg",
      UINT64_C(0x0000000501040011) },                                      // 33
    { "ep128hun/EP_128k_Tape_TASMON.cfg", UINT64_C(0x0000000500040011) },  // 34
    { "ep128hun/EP_640k_EXOS22_EXDOS.cfg",
      UINT64_C(0x0000000080400024) },  // 35
    { "ep128hun/EP_640k_EXOS23_EXDOS.cfg",
      UINT64_C(0x0000000080400044) },  // 36
    { "ep128hun/EP_640k_EXOS232_EXDOS.cfg",
      UINT64_C(0x0000000080400104) },  // 37
    { "ep128hun/EP_640k_EXOS232_EXDOS_utils.cfg",
      UINT64_C(0x0C64084601400104) },  // 38
    { "ep128hun/EP_640k_EXOS232_IDE_utils.cfg",
      UINT64_C(0x0C66820601400104) },  // 39
    { "ep128hun/EP_640k_EXOS24_SDEXT_utils.cfg",
      UINT64_C(0x1C64808201401004) },  // 40
    { "ep128uk/EP2048k_EXOS24_EXDOS_utils.cfg",
      UINT64_C(0x0299704401802006) },                               // 41
    { "ep128uk/EP_128k_EXDOS.cfg", UINT64_C(0x0000000000810011) },  // 42
    { "ep128uk/EP_128k_EXDOS_EP-PLUS.cfg",
      UINT64_C(0x0000001000810011) },  // 43
    { "ep128uk/EP_128k_EXDOS_EP-PLUS_TASMON.cfg",
      UINT64_C(0x0000002400840011) },                                      // 44
    { "ep128uk/EP_128k_EXDOS_FileIO.cfg", UINT64_C(0x0000000001810011) },  // 45
    { "ep128uk/EP_128k_EXDOS_FileIO_SpectrumEmulator.cfg",
      UINT64_C(0x0200000001810011) },  // 46
    { "ep128uk/EP_128k_EXDOS_NoCartridge.cfg",
      UINT64_C(0x0000000000800011) },                                      // 47
    { "ep128uk/EP_128k_EXDOS_TASMON.cfg", UINT64_C(0x0000000400840011) },  // 48
    { "ep128uk/EP_128k_Tape.cfg", UINT64_C(0x0000000000010011) },          // 49
    { "ep128uk/EP_128k_Tape_EP-PLUS.cfg", UINT64_C(0x0000001000010011) },  // 50
    { "ep128uk/EP_128k_Tape_FileIO.cfg", UINT64_C(0x0000000001010011) },   // 51
    { "ep128uk/EP_128k_Tape_FileIO_TASMON.cfg",
      UINT64_C(0x0000000401040011) },  // 52
    { "ep128uk/EP_128k_Tape_NoCartridge.cfg",
      UINT64_C(0x0000000000000011) },  // 53
    { "ep128uk/EP_128k_Tape_NoCartridge_FileIO.cfg",
      UINT64_C(0x0000000001000011) },                                     // 54
    { "ep128uk/EP_128k_Tape_TASMON.cfg", UINT64_C(0x0000000400040011) },  // 55
    { "ep128uk/EP_640k_EXOS232_EXDOS.cfg",
      UINT64_C(0x0000000000800204) },  // 56
    { "ep128uk/EP_640k_EXOS232_EXDOS_utils.cfg",
      UINT64_C(0x0CA4084401800204) },  // 57
    { "ep128uk/EP_640k_EXOS232_IDE_utils.cfg",
      UINT64_C(0x0CA7040401800204) },  // 58
    { "ep128uk/EP_640k_EXOS24_SDEXT_utils.cfg",
      UINT64_C(0x1CA5010001802004) },                                  // 59
    { "ep64/EP_64k_EXDOS.cfg", UINT64_C(0x0000000000084008) },         // 60
    { "ep64/EP_64k_EXDOS_FileIO.cfg", UINT64_C(0x0000000001084008) },  // 61
    { "ep64/EP_64k_EXDOS_NoCartridge.cfg",
      UINT64_C(0x0000000000080008) },                                      // 62
    { "ep64/EP_64k_EXDOS_TASMON.cfg", UINT64_C(0x0000000400088008) },      // 63
    { "ep64/EP_64k_Tape.cfg", UINT64_C(0x0000000000004008) },              // 64
    { "ep64/EP_64k_Tape_FileIO.cfg", UINT64_C(0x0000000001004008) },       // 65
    { "ep64/EP_64k_Tape_NoCartridge.cfg", UINT64_C(0x0000000000000008) },  // 66
    { "ep64/EP_64k_Tape_TASMON.cfg", UINT64_C(0x0000000400008008) },       // 67
    { "zx/ZX_16k.cfg", UINT64_C(0x0000000001010000) },                     // 68
    { "zx/ZX_16k_FileIO.cfg", UINT64_C(0x0000000009010000) },              // 69
    { "zx/ZX_48k.cfg", UINT64_C(0x0000000001030000) },                     // 70
    { "zx/ZX_48k_FileIO.cfg", UINT64_C(0x0000000009030000) },              // 71
    { "zx/ZX_48k_GW03.cfg", UINT64_C(0x0000000004030000) },                // 72
    { "zx/ZX_128k.cfg", UINT64_C(0x0000000002080000) },                    // 73
    { "zx/ZX_128k_FileIO.cfg", UINT64_C(0x000000000A080000) },             // 74
    { "cpc/CPC_64k.cfg", UINT64_C(0x0000000100040000) },                   // 75
    { "cpc/CPC_64k_AMSDOS.cfg", UINT64_C(0x0000000A00040000) },            // 76
    { "cpc/CPC_128k.cfg", UINT64_C(0x0000000400080000) },                  // 77
    { "cpc/CPC_128k_AMSDOS.cfg", UINT64_C(0x0000000C00080000) },           // 78
    { "cpc/CPC_576k.cfg", UINT64_C(0x0000000400240000) },                  // 79
    { "cpc/CPC_576k_AMSDOS.cfg", UINT64_C(0x0000000C00240000) },           // 80
    { "tvc/TVC_32k_V12.cfg", UINT64_C(0x0000050000030000) },               // 81
    { "tvc/TVC_32k_V22.cfg", UINT64_C(0x00000A0000030000) },               // 82
    { "tvc/TVC_64k_V12.cfg", UINT64_C(0x0000050000050000) },               // 83
    { "tvc/TVC_64k_V22.cfg", UINT64_C(0x00000A0000050000) },               // 84
    { "tvc/TVC_64k_V22_FileIO.cfg", UINT64_C(0x00008A0000050000) },        // 85
    { "tvc/TVC_64k_V22_SDEXT.cfg", UINT64_C(0x00004A0000050000) },         // 86
    { "tvc/TVC_64k+_V12.cfg", UINT64_C(0x0000050000080000) },              // 87
    { "tvc/TVC_64k+_V12_FileIO.cfg", UINT64_C(0x0000850000080000) },       // 88
    { "tvc/TVC_64k+_V12_SDEXT.cfg", UINT64_C(0x0000450000080000) },        // 89
    { "tvc/TVC_64k+_V12_UPM.cfg", UINT64_C(0x0003050000080000) },          // 90
    { "tvc/TVC_64k+_V12_VTDOS.cfg", UINT64_C(0x0000250000080000) },        // 91
    { "tvc/TVC_64k+_V22.cfg", UINT64_C(0x00000A0000080000) },              // 92
    { "tvc/TVC_64k+_V22_FileIO.cfg", UINT64_C(0x00008A0000080000) },       // 93
    { "tvc/TVC_64k+_V22_SDEXT.cfg", UINT64_C(0x00004A0000080000) },        // 94
    { "tvc/TVC_64k+_V22_VTDOS.cfg", UINT64_C(0x00002A0000080000) },        // 95
    { "tvc/TVC_64k+_V22_VTDOS_CART.cfg", UINT64_C(0x00003A0000080000) },   // 96
  };

  // installDirectory has to end in "/", since the names are appended directly: "/opt/t/" gives
  // "/opt/t/demo", while "/opt/t" would give "/opt/tdemo". Six paths lie below it; the other four
  // are ".", which depends on the current directory of the process that uses them. The keys are
  // bound to the members, so the object must stay alive while db is used; installUserConfiguration
  // keeps both in one block until the file is written.
  GUIDirectories::GUIDirectories(ConfigurationDB& db,
                                 const std::string& installDirectory)
    : snapshotDirectory(installDirectory + "snapshot"),
      demoDirectory(installDirectory + "demo"),
      soundFileDirectory("."),
      configDirectory(installDirectory + "config"),
      loadFileDirectory("."),
      tapeImageDirectory(installDirectory + "tape"),
      diskImageDirectory(installDirectory + "disk"),
      romImageDirectory(installDirectory + "roms"),
      debuggerDirectory("."),
      screenshotDirectory(".")
  {
    db.createKey("gui.snapshotDirectory", snapshotDirectory);
    db.createKey("gui.demoDirectory", demoDirectory);
    db.createKey("gui.soundFileDirectory", soundFileDirectory);
    // No "/" at the end here, unlike the configDirectory that writePresetFile takes.
    db.createKey("gui.configDirectory", configDirectory);
    db.createKey("gui.loadFileDirectory", loadFileDirectory);
    db.createKey("gui.tapeImageDirectory", tapeImageDirectory);
    db.createKey("gui.diskImageDirectory", diskImageDirectory);
    db.createKey("gui.romImageDirectory", romImageDirectory);
    db.createKey("gui.debuggerDirectory", debuggerDirectory);
    db.createKey("gui.screenshotDirectory", screenshotDirectory);
  }

  // Fixed starting values for a machine's user file; none depends on the machine or on the
  // installation directory. installPresetFiles does not use this type. As with GUIDirectories, the
  // object has to stay alive while db is used, so it must not be a temporary that is gone before
  // the save.
  DisplaySoundSettings::DisplaySoundSettings(ConfigurationDB& db)
    : displayQuality(2),
      displayLineShade(0.75),
      displayPixelAspectRatio(1.0),
      soundHighQuality(true),
      soundLatency(0.07),
      soundHWPeriods(16),
      soundVolume(0.7071)
  {
    // installUserConfiguration later sets this key to 3 on a fast machine, so 2 is what remains on
    // a slow one.
    db.createKey("display.quality", displayQuality);
    db.createKey("display.lineShade", displayLineShade);
    db.createKey("display.pixelAspectRatio", displayPixelAspectRatio);
    db.createKey("sound.highQuality", soundHighQuality);
    db.createKey("sound.latency", soundLatency);
    db.createKey("sound.hwPeriods", soundHWPeriods);
    db.createKey("sound.volume", soundVolume);
  }

}  // namespace Tamrovex

namespace {

  // Keyboard maps: entry 2 * k + n is alternative n (0 or 1) of the emulated
  // key k (0x00-0x7F, the position in the Enterprise keyboard matrix); the
  // value is a host key code of the toolkit, or -1 for none. 0xC000-0xC011
  // lie outside the toolkit's key range and are passed on unchanged.
  constexpr std::array<int, 256> keyboardMapUSDefaults = {
    0x006E, -1,     0x005C, -1,     0x0062, -1,     0x0063, -1,      // 00-03
    0x0076, -1,     0x0078, -1,     0x007A, -1,     0xFFE1, -1,      // 04-07
    0x0068, -1,     0xFFE5, -1,     0x0067, -1,     0x0064, -1,      // 08-0B
    0x0066, -1,     0x0073, -1,     0x0061, -1,     0xFFE3, 0xFFE4,  // 0C-0F
    0x0075, -1,     0x0071, -1,     0x0079, -1,     0x0072, -1,      // 10-13
    0x0074, -1,     0x0065, -1,     0x0077, -1,     0xFF09, -1,      // 14-17
    0x0037, -1,     0x0031, -1,     0x0036, -1,     0x0034, -1,      // 18-1B
    0x0035, -1,     0x0033, -1,     0x0032, -1,     0xFF1B, -1,      // 1C-1F
    0xFFC1, -1,     0xFFC5, -1,     0xFFC0, -1,     0xFFC3, -1,      // 20-23
    0xFFC2, -1,     0xFFC4, -1,     0xFFBF, -1,     0xFFBE, -1,      // 24-27
    0x0038, -1,     -1,     -1,     0x0039, -1,     0x002D, -1,      // 28-2B
    0x0030, -1,     0x003D, -1,     0xFF08, -1,     -1,     -1,      // 2C-2F
    0x006A, -1,     -1,     -1,     0x006B, -1,     0x003B, -1,      // 30-33
    0x006C, -1,     0x0027, -1,     0x005D, -1,     -1,     -1,      // 34-37
    0xFF61, 0xFF57, 0xFF54, -1,     0xFF53, -1,     0xFF52, -1,      // 38-3B
    0xFF13, 0xFF50, 0xFF51, -1,     0xFF0D, -1,     0xFFEA, 0xFE03,  // 3C-3F
    0x006D, -1,     0xFFFF, -1,     0x002C, -1,     0x002F, -1,      // 40-43
    0x002E, -1,     0xFFE2, -1,     0x0020, -1,     0xFF63, -1,      // 44-47
    0x0069, -1,     -1,     -1,     0x006F, -1,     0x0060, -1,      // 48-4B
    0x0070, -1,     0x005B, -1,     -1,     -1,     -1,     -1,      // 4C-4F
    -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,      // 50-53
    -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,      // 54-57
    -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,      // 58-5B
    -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,      // 5C-5F
    -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,      // 60-63
    -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,      // 64-67
    -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,      // 68-6B
    -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,      // 6C-6F
    0xFFB9, 0xC001, 0xFFB7, 0xC000, 0xFFB5, 0xC003, 0xFFAF, 0xC002,  // 70-73
    0xFFAB, 0xC010, -1,     -1,     -1,     -1,     -1,     -1,      // 74-77
    0xFFB6, 0xC005, 0xFFB4, 0xC004, 0xFFB2, 0xC007, 0xFFB8, 0xC006,  // 78-7B
    0xFFB0, 0xC011, -1,     -1,     -1,     -1,     -1,     -1,      // 7C-7F
  };

  // A key of the Hungarian layout that takes another host key than in the
  // US layout, always in alternative 0.
  struct KeyChange {
    // Emulated key, 0x00 to 0x7F; a larger value would index past the 256 entries once doubled.
    int key;
    int hostKey;
  };

  // The twelve differences of the Hungarian layout, with the US host key
  // that each replaces.
  constexpr KeyChange hungarianKeyChanges[12] = {
    { 0x01, 0x01FB },  // u double acute, for backslash
    { 0x06, 0x0079 },  // y, for z
    { 0x12, 0x007A },  // z, for y
    { 0x2B, 0x00FC },  // u diaeresis, for minus
    { 0x2C, 0x00F6 },  // o diaeresis, for 0
    { 0x2D, 0x00F3 },  // o acute, for equals
    { 0x33, 0x00E9 },  // e acute, for semicolon
    { 0x35, 0x00E1 },  // a acute, for apostrophe
    { 0x36, 0x00FA },  // u acute, for right bracket
    { 0x43, 0x002D },  // minus, for slash
    { 0x4B, 0x0030 },  // 0, for grave accent
    { 0x4D, 0x01F5 },  // o double acute, for left bracket
  };

  // Copies the US map and overwrites twelve entries, so an edit to the US table reaches the
  // Hungarian one as well, except in those entries. As the changes have distinct keys, their order
  // does not matter. Being constexpr, it lets keyboardMapHU be initialized before any dynamic
  // initialization, so no other static object can see it half made.
  constexpr std::array<int, 256> hungarianKeyboardMap()
  {
    std::array<int, 256> t = keyboardMapUSDefaults;
    // { 0x2C, 0x00F6 } writes entry 2 * 0x2C = 88, where the US map has 0x0030. That host key is
    // not lost, since the change for 0x4B puts it into entry 150. The same goes for y, z and
    // minus, which move to other entries; the other eight replaced host keys, such as the slash,
    // have no emulated key in this map.
    for (const KeyChange& c : hungarianKeyChanges)
      t[size_t(2 * c.key)] = c.hostKey;
    return t;
  }

  // Not const: the keys are bound to these tables, shared by every database
  // of the run.
  std::array<int, 256> keyboardMapUS = keyboardMapUSDefaults;
  // Writable like keyboardMapUS: a value changed through a bound key would show in every later
  // database that uses the same map.
  std::array<int, 256> keyboardMapHU = hungarianKeyboardMap();

}  // namespace

namespace Tamrovex {

  // Makes 256 keys, two for each of the 128 emulated keys, including those whose value is -1, so a
  // position without a host key is still named in the database. A mapIndex of 1 selects the
  // Hungarian map and any other value the US one; an unknown index is no error.
  void createKeyboardMapKeys(ConfigurationDB& db, int mapIndex)
  {
    // Both operands are lvalues of the same type, so data() points into the chosen table itself
    // and not into a temporary copy. Making just one of them const would stop this from compiling.
    int *table = (mapIndex == 1 ? keyboardMapHU : keyboardMapUS).data();
    for (int i = 0; i < 256; i++) {
      char keyName[32];
      // i = 31 gives 31 >> 1 = 0x0F and 31 & 1 = 1, so "keyboard.0F.1" gets table[31], which is
      // 0xFFE4 in both maps. The zero padding and upper-case digits are part of the key name;
      // another format would make different keys. The casts are there because %X takes an unsigned
      // int.
      std::snprintf(keyName, sizeof(keyName), "keyboard.%02X.%X",
                    (unsigned int) (i >> 1), (unsigned int) (i & 1));
      db.createKey(keyName, table[i]);
    }
  }

  // Saves db below configDirectory, which must end in "/", and turns a std::exception into a
  // message and false. The caller can thus go on with the next preset and needs just the return
  // value to know that something failed. It uses the front end directly and does not know
  // InstallerRun, so setting anyFailure is left to installPresetFiles.
  bool writePresetFile(ConfigurationDB& db, const std::string& configDirectory,
                       const char *fileName, InstallerFeedback& gui)
  {
    // Built outside the try block because the handler needs it too. A null name counts as empty
    // here, as adding a null pointer to a std::string is undefined; the check below then rejects
    // it. "/opt/t/config/" and "zx/ZX_48k.cfg" give "/opt/t/config/zx/ZX_48k.cfg".
    std::string path = configDirectory + (fileName ? fileName : "");
    try {
      // Without a name the directory itself would be taken for the file.
      if (!fileName || fileName[0] == '\0')
        throw Exception("invalid file name");
      // This function neither compares nor backs up an existing preset first, as
      // writeUserStateFile does for the user files.
      db.saveState(path.c_str(), false);
      return true;
    }
    catch (std::exception& e) {
      // The joined text is a temporary that lives until the call returns, so the pointer is valid
      // during errorMessage and no longer. For a missing name the message shows just the directory
      // in quotes before the reason.
      gui.errorMessage(("'" + path + "': " + e.what()).c_str());
    }
    return false;
  }

}  // namespace Tamrovex
