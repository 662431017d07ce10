#ifndef TAMROVEX_INSTALLER_TAMROVEXMACHINECONFIGURATION_HPP
#define TAMROVEX_INSTALLER_TAMROVEXMACHINECONFIGURATION_HPP

#include "config/ConfigurationDB.hpp"

#include <cstdint>
#include <string>

// The emulated-machine settings of one 64-bit preset code, registered as keys
// of a ConfigurationDB: clocks, memory timing and file I/O switches, RAM size,
// the ROM image and offset of every ROM segment, the memory configuration
// file and the SD card extension.
//
// Preset code, family chosen by the first test that matches:
//   bits 0-15 not all zero  -> Enterprise 64/128
//       bits 0-2: RAM size index (64, 128, 256, 320, 640, 1024, 2048, 3712 KB)
//       bit 3 + e: ROM image e of the Enterprise ROM table (58 entries)
//   bits 24-31 not all zero -> ZX Spectrum (25: 128 model, 26: "zx48gw03.rom",
//                              27: file I/O)
//   bits 32-39 not all zero -> Amstrad CPC (32: 464, 33: 664, 34: 6128,
//                              35: AMSDOS in segment 07)
//   otherwise               -> Videoton TVC (bits 40-49: ROM images, SD card
//                              extension, file I/O)
//   Non-Enterprise codes: bits 16-21 give the RAM size in 16 KB units.
//
// The keys are bound to this object's members: keep it alive until its
// database has been written. For ZX, CPC and TVC codes the constructor also
// assigns new values to "display.quality", "display.lineShade",
// "display.pixelAspectRatio" and "sound.volume" when the database holds them
// already (missing keys are skipped silently).
class TamrovexMachineConfiguration {
 public:
  struct ROMSegment {
    std::string file;  // empty: no image in this segment
    int offset;        // byte offset of the 16 KB page in the file
    ROMSegment()
      : offset(0)
    {
    }
  };
  struct Memory {
    int ramSize;           // kilobytes
    ROMSegment rom[0x44];  // indexed by 16 KB segment number
    std::string configFile;
    Memory()
      : ramSize(0)
    {
    }
  };
  struct SDExt {
    std::string romFile;
    bool enabled;
    SDExt()
      : enabled(false)
    {
    }
  };

  unsigned int cpuClockFrequency;    // Hz
  unsigned int videoClockFrequency;  // Hz
  unsigned int soundClockFrequency;  // Hz
  bool enableMemoryTimingEmulation;
  bool enableFileIO;
  Memory memory;
  SDExt sdext;

  // romDirectory ends in "/"; every ROM file is stored as romDirectory
  // followed by the image's file name. Throws Tamrovex::Exception ("cannot
  // create configuration variable: the key name is already in use") when db
  // already holds one of the machine keys.
  TamrovexMachineConfiguration(Tamrovex::ConfigurationDB& db,
                               uint64_t presetCode,
                               const std::string& romDirectory);
  TamrovexMachineConfiguration(const TamrovexMachineConfiguration&) = delete;
  TamrovexMachineConfiguration&
  operator=(const TamrovexMachineConfiguration&) = delete;
  ~TamrovexMachineConfiguration();

 private:
  void setEnterprise_(uint64_t presetCode, const std::string& romDirectory);
  void setSpectrum_(Tamrovex::ConfigurationDB& db, uint64_t presetCode,
                    const std::string& romDirectory);
  void setCPC_(Tamrovex::ConfigurationDB& db, uint64_t presetCode,
               const std::string& romDirectory);
  void setTVC_(Tamrovex::ConfigurationDB& db, uint64_t presetCode,
               const std::string& romDirectory);
  void createKeys_(Tamrovex::ConfigurationDB& db, uint64_t presetCode);
  void createSegmentKeys_(Tamrovex::ConfigurationDB& db, int segment);
};

#endif  // TAMROVEX_INSTALLER_TAMROVEXMACHINECONFIGURATION_HPP
