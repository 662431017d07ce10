#ifndef TAMROVEX_INSTALLER_PRESETCONFIGURATIONS_HPP
#define TAMROVEX_INSTALLER_PRESETCONFIGURATIONS_HPP

// The data that config-installer writes besides the ROM images: the 97 preset
// machine configurations, the two keyboard maps and the defaults of the user
// configuration files, with the operations that put them into a
// ConfigurationDB.
//
// How the installer driver uses it:
//   - "gui_cfg.dat": ConfigurationDB db; GUIDirectories dirs(db, installDir);
//     then db.saveState(file) and file.writeFile("gui_cfg.dat", true, false),
//     while dirs is still alive (installDir ends in "/").
//   - each machine user file: ConfigurationDB db;
//     DisplaySoundSettings ds(db);
//     TamrovexMachineConfiguration m(db, code, romDirectory);
//     createKeyboardMapKeys(db, hungarianKeyboard ? 1 : 0);
//     ... further keys, then write; ds and m must outlive the write.
//   - presets: for each row of presetConfigurations (presetConfigurationCount
//     rows, in order): ConfigurationDB db;
//     TamrovexMachineConfiguration m(db, row.presetCode, romDirectory);
//     writePresetFile(db, configDirectory, row.fileName, gui);
//   - keyboard map files: ConfigurationDB db; createKeyboardMapKeys(db, 0);
//     writePresetFile(db, configDirectory, "EP_Keyboard_US.cfg", gui);
//     the same with 1 and "EP_Keyboard_HU.cfg".
// Every object here binds keys to storage it owns (or to the static keyboard
// tables): keep it alive until its database has been written.

#include "config/ConfigurationDB.hpp"
#include "installer/InstallerFeedback.hpp"

#include <cstddef>
#include <cstdint>
#include <string>


namespace Tamrovex {

  struct PresetConfiguration {
    const char *fileName;  // relative to the "config" directory
    uint64_t presetCode;   // see TamrovexMachineConfiguration
  };

  const size_t presetConfigurationCount = 97;
  // The preset catalogue, in the order in which the files are written.
  extern const PresetConfiguration
      presetConfigurations[presetConfigurationCount];

  // The ten directory keys of "gui_cfg.dat" ("gui.snapshotDirectory" ...
  // "gui.screenshotDirectory"), bound to this object's strings.
  // installDirectory ends in "/". Throws "cannot create configuration
  // variable: the key name is already in use" if one of the keys exists.
  class GUIDirectories {
   public:
    std::string snapshotDirectory;
    std::string demoDirectory;
    std::string soundFileDirectory;
    std::string configDirectory;
    std::string loadFileDirectory;
    std::string tapeImageDirectory;
    std::string diskImageDirectory;
    std::string romImageDirectory;
    std::string debuggerDirectory;
    std::string screenshotDirectory;
    GUIDirectories(ConfigurationDB& db, const std::string& installDirectory);
    GUIDirectories(const GUIDirectories&) = delete;
    GUIDirectories& operator=(const GUIDirectories&) = delete;
  };

  // The seven display and sound keys with their defaults ("display.quality"
  // 2, "display.lineShade" 0.75, "display.pixelAspectRatio" 1.0,
  // "sound.highQuality" true, "sound.latency" 0.07, "sound.hwPeriods" 16,
  // "sound.volume" 0.7071), bound to this object's members. Create it before
  // the TamrovexMachineConfiguration of the same database, so that ZX, CPC
  // and TVC machines can override some of them.
  class DisplaySoundSettings {
   public:
    int displayQuality;
    double displayLineShade;
    double displayPixelAspectRatio;
    bool soundHighQuality;
    double soundLatency;
    int soundHWPeriods;
    double soundVolume;
    DisplaySoundSettings(ConfigurationDB& db);
    DisplaySoundSettings(const DisplaySoundSettings&) = delete;
    DisplaySoundSettings& operator=(const DisplaySoundSettings&) = delete;
  };

  // Creates the 256 Integer keys "keyboard.00.0" ... "keyboard.7F.1", bound
  // to the Hungarian table when mapIndex is 1 and to the US table for any
  // other value. The tables are shared by every database of the run, so an
  // assignment to a keyboard key changes the table for all later users.
  void createKeyboardMapKeys(ConfigurationDB& db, int mapIndex);

  // Writes db as a text configuration file configDirectory + fileName (not
  // in the home directory). Never throws: a failure is shown with
  // gui.errorMessage() as "'<configDirectory><fileName>': <message>" and
  // false is returned, so that the caller can go on with the next file.
  bool writePresetFile(ConfigurationDB& db, const std::string& configDirectory,
                       const char *fileName, InstallerFeedback& gui);

}  // namespace Tamrovex

#endif  // TAMROVEX_INSTALLER_PRESETCONFIGURATIONS_HPP
