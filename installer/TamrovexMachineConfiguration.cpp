#include "installer/TamrovexMachineConfiguration.hpp"

#include "common/Exception.hpp"

#include <cstdio>

namespace {

  // One Enterprise ROM image: its file name and the segment of each 16 KB
  // page in order. 0xFF ends the list of used pages; bit 7 of a segment byte
  // marks the image as the SD card extension ROM.
  struct ROMImage {
    const char *fileName;
    unsigned char segments[4];
  };

  // Entry e is selected by bit 3 + e of an Enterprise preset code.
  const ROMImage romImageTable[58] = {
    { "exos20.rom", { 0x00, 0x01, 0xFF, 0xFF } },                  // bit 3
    { "exos21.rom", { 0x00, 0x01, 0xFF, 0xFF } },                  // bit 4
    { "exos22.rom", { 0x00, 0x01, 0x02, 0x03 } },                  // bit 5
    { "exos23.rom", { 0x00, 0x01, 0x02, 0x03 } },                  // bit 6
    { "exos232esp.rom", { 0x00, 0x01, 0x02, 0x03 } },              // bit 7
    { "exos232hun.rom", { 0x00, 0x01, 0x02, 0x03 } },              // bit 8
    { "exos232uk.rom", { 0x00, 0x01, 0x02, 0x03 } },               // bit 9
    { "exos24brd.rom", { 0x00, 0x01, 0x02, 0x03 } },               // bit 10
    { "exos24es.rom", { 0x00, 0x01, 0x02, 0x03 } },                // bit 11
    { "exos24hu.rom", { 0x00, 0x01, 0x02, 0x03 } },                // bit 12
    { "exos24uk.rom", { 0x00, 0x01, 0x02, 0x03 } },                // bit 13
    { "basic20.rom", { 0x04, 0xFF, 0xFF, 0xFF } },                 // bit 14
    { "basic20.rom", { 0x06, 0xFF, 0xFF, 0xFF } },                 // bit 15
    { "basic21.rom", { 0x04, 0xFF, 0xFF, 0xFF } },                 // bit 16
    { "basic21.rom", { 0x05, 0xFF, 0xFF, 0xFF } },                 // bit 17
    { "basic21.rom", { 0x06, 0xFF, 0xFF, 0xFF } },                 // bit 18
    { "exdos10.rom", { 0x20, 0xFF, 0xFF, 0xFF } },                 // bit 19
    { "exdos14isdos10uk-brd.rom", { 0x20, 0x21, 0xFF, 0xFF } },    // bit 20
    { "exdos14isdos10uk-esp.rom", { 0x20, 0x21, 0xFF, 0xFF } },    // bit 21
    { "exdos14isdos10uk-hfont.rom", { 0x20, 0x21, 0xFF, 0xFF } },  // bit 22
    { "exdos14isdos10uk.rom", { 0x20, 0x21, 0xFF, 0xFF } },        // bit 23
    { "epfileio.rom", { 0x10, 0xFF, 0xFF, 0xFF } },                // bit 24
    { "brd.rom", { 0x04, 0xFF, 0xFF, 0xFF } },                     // bit 25
    { "brd.rom", { 0x07, 0xFF, 0xFF, 0xFF } },                     // bit 26
    { "brd.rom", { 0x43, 0xFF, 0xFF, 0xFF } },                     // bit 27
    { "esp.rom", { 0x04, 0xFF, 0xFF, 0xFF } },                     // bit 28
    { "esp.rom", { 0x07, 0xFF, 0xFF, 0xFF } },                     // bit 29
    { "esp.rom", { 0x43, 0xFF, 0xFF, 0xFF } },                     // bit 30
    { "hun.rom", { 0x04, 0xFF, 0xFF, 0xFF } },                     // bit 31
    { "hun.rom", { 0x07, 0xFF, 0xFF, 0xFF } },                     // bit 32
    { "hun.rom", { 0x43, 0xFF, 0xFF, 0xFF } },                     // bit 33
    { "asmon15.rom", { 0x04, 0x05, 0xFF, 0xFF } },                 // bit 34
    { "cyrus.rom", { 0x40, 0xFF, 0xFF, 0xFF } },                   // bit 35
    { "ep-plus.rom", { 0x05, 0xFF, 0xFF, 0xFF } },                 // bit 36
    { "ep-plus.rom", { 0x07, 0xFF, 0xFF, 0xFF } },                 // bit 37
    { "epd17z12.rom", { 0x06, 0x07, 0xFF, 0xFF } },                // bit 38
    { "epd19hft.rom", { 0x04, 0x05, 0xFF, 0xFF } },                // bit 39
    { "epd19uk.rom", { 0x04, 0x05, 0xFF, 0xFF } },                 // bit 40
    { "epd19hft.rom", { 0x06, 0x07, 0xFF, 0xFF } },                // bit 41
    { "epd19uk.rom", { 0x06, 0x07, 0xFF, 0xFF } },                 // bit 42
    { "fenas12.rom", { 0x12, 0x13, 0xFF, 0xFF } },                 // bit 43
    { "fenas12.rom", { 0x22, 0x23, 0xFF, 0xFF } },                 // bit 44
    { "forth.rom", { 0x42, 0xFF, 0xFF, 0xFF } },                   // bit 45
    { "genmon.rom", { 0x32, 0x33, 0xFF, 0xFF } },                  // bit 46
    { "heassekn.rom", { 0x12, 0x13, 0xFF, 0xFF } },                // bit 47
    { "heass10uk.rom", { 0x12, 0x13, 0xFF, 0xFF } },               // bit 48
    { "ide12.rom", { 0x42, 0xFF, 0xFF, 0xFF } },                   // bit 49
    { "iview.rom", { 0x30, 0x31, 0xFF, 0xFF } },                   // bit 50
    { "lisp.rom", { 0x11, 0xFF, 0xFF, 0xFF } },                    // bit 51
    { "pascal12.rom", { 0x43, 0xFF, 0xFF, 0xFF } },                // bit 52
    { "tpt.rom", { 0x32, 0xFF, 0xFF, 0xFF } },                     // bit 53
    { "zt19hun.rom", { 0x40, 0x41, 0xFF, 0xFF } },                 // bit 54
    { "zt19uk.rom", { 0x40, 0x41, 0xFF, 0xFF } },                  // bit 55
    { "zx41.rom", { 0x30, 0x31, 0xFF, 0xFF } },                    // bit 56
    { "zx41uk.rom", { 0x30, 0x31, 0xFF, 0xFF } },                  // bit 57
    { "edcw.rom", { 0x33, 0xFF, 0xFF, 0xFF } },                    // bit 58
    { "paszians.rom", { 0x22, 0x23, 0xFF, 0xFF } },                // bit 59
    { "sdext05.rom", { 0x87, 0xFF, 0xFF, 0xFF } },                 // bit 60
  };

  const int enterpriseRAMSizeTable[8] = { 64,  128,  256,  320,
                                          640, 1024, 2048, 3712 };

  inline bool codeBit(uint64_t presetCode, int n)
  {
    return (((presetCode >> n) & 1U) != 0);
  }

  inline bool isEnterpriseCode(uint64_t presetCode)
  {
    return ((presetCode & UINT64_C(0x000000000000FFFF)) != 0);
  }

  inline bool hasSpectrumBits(uint64_t presetCode)
  {
    return ((presetCode & UINT64_C(0x00000000FF000000)) != 0);
  }

  inline bool hasCPCBits(uint64_t presetCode)
  {
    return ((presetCode & UINT64_C(0x000000FF00000000)) != 0);
  }

  inline bool hasTVCBits(uint64_t presetCode)
  {
    return ((presetCode & UINT64_C(0x0003FF0000000000)) != 0);
  }

  // The variable of key, or null when the database has no such key. Only the
  // failed lookup is swallowed; a wrong-typed assignment by the caller still
  // propagates.
  Tamrovex::ConfigurationDB::ConfigurationVariable *
  findVariable(Tamrovex::ConfigurationDB& db, const char *key)
  {
    try {
      return &(db[key]);
    }
    catch (Tamrovex::Exception&) {
      return nullptr;
    }
  }

  // Display and sound overrides of a machine family, applied in order; the
  // first key that the database lacks ends the list (the callers that write
  // preset files have none of these keys).
  struct DisplaySoundOverride {
    const char *key;
    bool isInteger;
    int intValue;
    double floatValue;
  };

  void applyOverrides(Tamrovex::ConfigurationDB& db,
                      const DisplaySoundOverride *overrides, size_t count)
  {
    for (size_t i = 0; i < count; i++) {
      Tamrovex::ConfigurationDB::ConfigurationVariable *v =
          findVariable(db, overrides[i].key);
      if (!v)
        return;
      if (overrides[i].isInteger)
        (*v) = overrides[i].intValue;
      else
        (*v) = overrides[i].floatValue;
    }
  }

  // Non-Enterprise codes: bits 16-21 hold the RAM size in 16 KB units.
  inline int otherFamilyRAMSize(uint64_t presetCode)
  {
    return int((presetCode >> 12) & 0x3F0U);
  }

}  // namespace

TamrovexMachineConfiguration::TamrovexMachineConfiguration(
    Tamrovex::ConfigurationDB& db, uint64_t presetCode,
    const std::string& romDirectory)
  : cpuClockFrequency(0U),
    videoClockFrequency(0U),
    soundClockFrequency(0U),
    enableMemoryTimingEmulation(false),
    enableFileIO(false)
{
  if (isEnterpriseCode(presetCode))
    setEnterprise_(presetCode, romDirectory);
  else if (hasSpectrumBits(presetCode))
    setSpectrum_(db, presetCode, romDirectory);
  else if (hasCPCBits(presetCode))
    setCPC_(db, presetCode, romDirectory);
  else
    setTVC_(db, presetCode, romDirectory);
  memory.configFile.clear();
  createKeys_(db, presetCode);
}

TamrovexMachineConfiguration::~TamrovexMachineConfiguration()
{
}

void TamrovexMachineConfiguration::setEnterprise_(
    uint64_t presetCode, const std::string& romDirectory)
{
  cpuClockFrequency = 4000000U;
  videoClockFrequency = 889846U;
  memory.ramSize = enterpriseRAMSizeTable[presetCode & 7U];
  for (int e = 0; e < 58; e++) {
    if (!codeBit(presetCode, 3 + e))
      continue;
    const ROMImage& img = romImageTable[e];
    std::string path = romDirectory + img.fileName;
    for (int k = 0; k < 4; k++) {
      unsigned char segByte = img.segments[k];
      if (k > 0 && segByte == 0xFF)
        break;
      ROMSegment& seg = memory.rom[segByte & 0x7F];
      seg.file = path;
      seg.offset = k * 0x4000;
      if ((segByte & 0x80) != 0) {
        sdext.enabled = true;
        sdext.romFile = path;
      }
    }
  }
  enableMemoryTimingEmulation = true;
  soundClockFrequency = cpuClockFrequency / 8U;
  // The file I/O ROM is not usable together with the IDE or SD card
  // extension ROMs.
  enableFileIO = (codeBit(presetCode, 24)
                  && !(codeBit(presetCode, 49) || codeBit(presetCode, 60)));
}

void TamrovexMachineConfiguration::setSpectrum_(Tamrovex::ConfigurationDB& db,
                                                uint64_t presetCode,
                                                const std::string& romDirectory)
{
  memory.ramSize = otherFamilyRAMSize(presetCode);
  static const DisplaySoundOverride overrides[] = { { "display.quality", true,
                                                      1, 0.0 } };
  applyOverrides(db, overrides, sizeof(overrides) / sizeof(overrides[0]));
  if (codeBit(presetCode, 25)) {
    videoClockFrequency = 886724U;
    memory.rom[0x00].file = romDirectory + "zx128.rom";
    memory.rom[0x00].offset = 0;
    memory.rom[0x01].file = romDirectory + "zx128.rom";
    memory.rom[0x01].offset = 0x4000;
  }
  else {
    videoClockFrequency = 875000U;
    memory.rom[0x00].file =
        romDirectory + (codeBit(presetCode, 26) ? "zx48gw03.rom" : "zx48.rom");
    memory.rom[0x00].offset = 0;
  }
  enableMemoryTimingEmulation = true;
  enableFileIO = codeBit(presetCode, 27);
  cpuClockFrequency = videoClockFrequency * 4U;
  soundClockFrequency = videoClockFrequency / 4U;
}

void TamrovexMachineConfiguration::setCPC_(Tamrovex::ConfigurationDB& db,
                                           uint64_t presetCode,
                                           const std::string& romDirectory)
{
  memory.ramSize = otherFamilyRAMSize(presetCode);
  static const DisplaySoundOverride overrides[] = {
    { "display.quality", true, 3, 0.0 },
    { "display.lineShade", false, 0, 0.5 },
    { "sound.volume", false, 0, 0.5 }
  };
  applyOverrides(db, overrides, sizeof(overrides) / sizeof(overrides[0]));
  videoClockFrequency = 1000000U;
  if (codeBit(presetCode, 32))
    memory.rom[0x00].file = romDirectory + "cpc464.rom";
  else if (codeBit(presetCode, 33))
    memory.rom[0x00].file = romDirectory + "cpc664.rom";
  else if (codeBit(presetCode, 34))
    memory.rom[0x00].file = romDirectory + "cpc6128.rom";
  if (codeBit(presetCode, 35)) {
    memory.rom[0x07].file = romDirectory + "cpc_amsdos.rom";
    memory.rom[0x07].offset = 0;
  }
  // The CPC image holds two 16 KB pages: the first goes to segment 0x10,
  // the second to segment 0x00. The offset is set also when no image bit
  // was given, so the file name can be filled in later by hand.
  memory.rom[0x00].offset = 0x4000;
  memory.rom[0x10].file = memory.rom[0x00].file;
  enableMemoryTimingEmulation = true;
  enableFileIO = false;
  cpuClockFrequency = videoClockFrequency * 4U;
  soundClockFrequency = videoClockFrequency / 8U;
}

void TamrovexMachineConfiguration::setTVC_(Tamrovex::ConfigurationDB& db,
                                           uint64_t presetCode,
                                           const std::string& romDirectory)
{
  memory.ramSize = otherFamilyRAMSize(presetCode);
  static const DisplaySoundOverride overrides[] = {
    { "display.quality", true, 3, 0.0 },
    { "display.lineShade", false, 0, 0.75 },
    { "display.pixelAspectRatio", false, 0, 0.878 },
    { "sound.volume", false, 0, 0.625 }
  };
  applyOverrides(db, overrides, sizeof(overrides) / sizeof(overrides[0]));
  videoClockFrequency = 1562500U;
  // Applied in this order so that the UPM images of bits 48 and 49 replace
  // the disk ROMs of bits 44 and 45.
  if (codeBit(presetCode, 40))
    memory.rom[0x00].file = romDirectory + "tvc12_sys.rom";
  else if (codeBit(presetCode, 41))
    memory.rom[0x00].file = romDirectory + "tvc22_sys.rom";
  if (codeBit(presetCode, 42))
    memory.rom[0x02].file = romDirectory + "tvc12_ext.rom";
  else if (codeBit(presetCode, 43))
    memory.rom[0x02].file = romDirectory + "tvc22_ext.rom";
  if (codeBit(presetCode, 44))
    memory.rom[0x01].file = romDirectory + "tvc_dos12c.rom";
  if (codeBit(presetCode, 45))
    memory.rom[0x03].file = romDirectory + "tvc_dos12d.rom";
  if (codeBit(presetCode, 47))
    memory.rom[0x04].file = romDirectory + "tvcfileio.rom";
  if (codeBit(presetCode, 46)) {
    sdext.romFile = romDirectory + "tvc_sdext.rom";
    sdext.enabled = true;
  }
  if (codeBit(presetCode, 48))
    memory.rom[0x01].file = romDirectory + "tvcupm_c.rom";
  if (codeBit(presetCode, 49))
    memory.rom[0x03].file = romDirectory + "tvcupm_d.rom";
  enableMemoryTimingEmulation = true;
  enableFileIO = codeBit(presetCode, 47);
  cpuClockFrequency = videoClockFrequency * 2U;
  soundClockFrequency = videoClockFrequency / 4U;
}

void TamrovexMachineConfiguration::createSegmentKeys_(
    Tamrovex::ConfigurationDB& db, int segment)
{
  char keyName[32];
  std::snprintf(keyName, sizeof(keyName), "memory.rom.%02X.file", segment);
  db.createKey(keyName, memory.rom[segment].file);
  std::snprintf(keyName, sizeof(keyName), "memory.rom.%02X.offset", segment);
  db.createKey(keyName, memory.rom[segment].offset);
}

void TamrovexMachineConfiguration::createKeys_(Tamrovex::ConfigurationDB& db,
                                               uint64_t presetCode)
{
  bool isEnterprise = isEnterpriseCode(presetCode);
  bool tvcBits = hasTVCBits(presetCode);
  db.createKey("vm.cpuClockFrequency", cpuClockFrequency);
  db.createKey("vm.videoClockFrequency", videoClockFrequency);
  db.createKey("vm.soundClockFrequency", soundClockFrequency);
  db.createKey("vm.enableMemoryTimingEmulation", enableMemoryTimingEmulation);
  db.createKey("vm.enableFileIO", enableFileIO);
  db.createKey("memory.ram.size", memory.ramSize);
  createSegmentKeys_(db, 0x00);
  createSegmentKeys_(db, 0x01);
  // The ZX Spectrum uses segments 0x00-0x01 only, the TVC 0x00-0x04, the
  // CPC 0x00-0x07 and 0x10; the Enterprise has all 24 ROM segment keys.
  if (isEnterprise || !hasSpectrumBits(presetCode)) {
    for (int s = 0x02; s <= 0x04; s++)
      createSegmentKeys_(db, s);
    if (isEnterprise || !tvcBits) {
      for (int s = 0x05; s <= 0x07; s++)
        createSegmentKeys_(db, s);
      createSegmentKeys_(db, 0x10);
      if (isEnterprise) {
        for (int s = 0x11; s <= 0x13; s++)
          createSegmentKeys_(db, s);
        for (int s = 0x20; s <= 0x40; s += 0x10) {
          for (int i = 0; i < 4; i++)
            createSegmentKeys_(db, s + i);
        }
        db.createKey("memory.configFile", memory.configFile);
      }
    }
  }
  if (isEnterprise || tvcBits) {
    db.createKey("sdext.romFile", sdext.romFile);
    db.createKey("sdext.enabled", sdext.enabled);
  }
}
