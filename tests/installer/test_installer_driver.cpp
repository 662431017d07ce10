// The installer driver: command line, directory handling, and whole
// "config-installer -f DIR" runs without a display, checked with the
// project's own readers of state files and text configuration files.

#include "installer/InstallerDriver.hpp"
#include "installer/PresetConfigurations.hpp"

#include "config/ConfigurationDB.hpp"
#include "file/File.hpp"

#include "InstallerTestSupport.hpp"
#include "RomPackageBuilder.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace RomPackageTest;
using InstallerTest::RunResult;
using InstallerTest::TempDir;
using InstallerTest::listTree;
using InstallerTest::readTextFile;

namespace {

  const char *const treeDirectories[] = {
    "config/", "config/cpc/", "config/ep128brd/", "config/ep128esp/",
    "config/ep128hun/", "config/ep128uk/", "config/ep64/", "config/tvc/",
    "config/zx/", "demo/", "disk/", "files/", "roms/", "snapshot/", "tape/"
  };
  const char *const userFiles[] = {
    "gui_cfg.dat", "ep128cfg.dat", "zx128cfg.dat", "cpc_cfg.dat", "tvc_cfg.dat"
  };
  const char *const dataDirectory = "home/Library/Application Support/tamrovex";

  // A temporary root holding "home" (HOME of the run) and "inst" (the
  // installation directory), so that every file the run writes can be seen.
  class InstallerRun : public ::testing::Test {
   protected:
    void SetUp() override
    {
      ASSERT_EQ(mkdir((root / "home").c_str(), 0755), 0);
      installDir = root / "inst";
    }
    RunResult run(const std::vector<std::string>& args)
    {
      return InstallerTest::runProgram(
                 CONFIG_INSTALLER_PATH, args,
                 { "HOME=" + (root / "home"), "DISPLAY", "WAYLAND_DISPLAY",
                   "TAMROVEX_ROM_URL=http://127.0.0.1:9/none",
                   "TAMROVEX_ROM_FALLBACK_URL=http://127.0.0.1:9/none" },
                 scratch.path());
    }
    // What a complete installation leaves below the root, plus extra
    // paths (relative to the root).
    std::set<std::string> expectedTree(const std::set<std::string>& extra = {})
    {
      std::set<std::string> s = { "home/", "home/Library/",
                                  "home/Library/Application Support/",
                                  std::string(dataDirectory) + "/", "inst/" };
      for (const char *f : userFiles)
        s.insert(std::string(dataDirectory) + "/" + f);
      for (const char *d : treeDirectories)
        s.insert(std::string("inst/") + d);
      for (const Tamrovex::PresetConfiguration& p : Tamrovex::presetConfigurations)
        s.insert(std::string("inst/config/") + p.fileName);
      s.insert("inst/config/EP_Keyboard_US.cfg");
      s.insert("inst/config/EP_Keyboard_HU.cfg");
      s.insert(extra.begin(), extra.end());
      return s;
    }
    std::string userFile(const char *name)
    {
      return root.path() + "/" + dataDirectory + "/" + name;
    }
    void writePackage(const std::vector<uint8_t>& package)
    {
      ASSERT_EQ(mkdir(installDir.c_str(), 0755), 0);
      ASSERT_EQ(mkdir((installDir + "/roms").c_str(), 0755), 0);
      ASSERT_TRUE(writeWholeFile(installDir + "/roms/tamrovex_roms-2.0.11.bin",
                                 package));
    }
    TempDir root;
    TempDir scratch;
    std::string installDir;
  };

  struct MachineFileValues {
    int displayQuality = -100;
    double lineShade = -100.0;
    double pixelAspectRatio = -100.0;
    double soundVolume = -100.0;
    bool soundHighQuality = false;
    int hwPeriods = -100;
    bool compressFiles = false;
    std::string workingDirectory = "unset";
    std::string rom00 = "unset";
    unsigned int cpuClock = 0;
    int keyboard010 = -100;
  };

  MachineFileValues readMachineFile(const std::string& path)
  {
    MachineFileValues v;
    Tamrovex::ConfigurationDB db;
    db.createKey("display.quality", v.displayQuality);
    db.createKey("display.lineShade", v.lineShade);
    db.createKey("display.pixelAspectRatio", v.pixelAspectRatio);
    db.createKey("sound.volume", v.soundVolume);
    db.createKey("sound.highQuality", v.soundHighQuality);
    db.createKey("sound.hwPeriods", v.hwPeriods);
    db.createKey("compressFiles", v.compressFiles);
    db.createKey("fileio.workingDirectory", v.workingDirectory);
    db.createKey("memory.rom.00.file", v.rom00);
    db.createKey("vm.cpuClockFrequency", v.cpuClock);
    db.createKey("keyboard.01.0", v.keyboard010);
    Tamrovex::File f(path.c_str(), false);
    db.registerChunkType(f);
    f.processAllChunks();
    return v;
  }

  bool fileContains(const std::string& path, const char *text)
  {
    return readTextFile(path).find(std::string(text, std::strlen(text) + 1))
           != std::string::npos;
  }

}       // namespace

TEST(InstallerCommandLine, ArgumentsAreComparedWhole)
{
  struct Case {
    std::vector<const char *> args;
    const char *directory;
    bool force;
    bool reset;
  };
  const Case cases[] = {
    { {}, "", false, false },
    { { "-f", "dir" }, "dir", true, false },
    { { "dir", "-c" }, "dir", false, true },
    { { "-cf" }, "-cf", false, false },
    { { "-x", "-f" }, "-x", true, false },
    { { "a", "b" }, "b", false, false },
    { { "--", "-odd" }, "-odd", false, false },
    { { "a", "--", "b", "c" }, "c", false, false },
    { { "a", "--" }, "a", false, false },
    { { "--", "-f", "-c" }, "-c", false, false },
    { { "-f", "" }, "", true, false },
  };
  for (const Case& c : cases) {
    std::vector<const char *> argv = { "config-installer" };
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Tamrovex::InstallerCommandLine cl =
        Tamrovex::parseInstallerCommandLine(int(argv.size()), argv.data());
    std::string joined;
    for (const char *a : c.args)
      joined += std::string("[") + a + "]";
    EXPECT_EQ(cl.installDirectory, c.directory) << joined;
    EXPECT_EQ(cl.forceInstall, c.force) << joined;
    EXPECT_EQ(cl.resetUserConfig, c.reset) << joined;
  }
}

TEST(InstallerDirectory, TrailingSlashesAndTree)
{
  const std::pair<const char *, const char *> cases[] = {
    { "/tmp/x///", "/tmp/x" }, { "/", "/" }, { "//", "/" }, { "a/", "a" },
    { "a", "a" }, { "a/./", "a/." },
  };
  for (const auto& c : cases)
    EXPECT_EQ(Tamrovex::trimInstallDirectory(c.first), c.second) << c.first;

  TempDir tmp;
  Tamrovex::createInstallDirectoryTree(tmp / "inst");
  std::set<std::string> expected = { "inst/" };
  for (const char *d : treeDirectories)
    expected.insert(std::string("inst/") + d);
  EXPECT_EQ(listTree(tmp.path()), expected);
  // existing directories are no error
  Tamrovex::createInstallDirectoryTree(tmp / "inst");
  EXPECT_EQ(listTree(tmp.path()), expected);
  // missing parents are not created
  Tamrovex::createInstallDirectoryTree(tmp / "a/b");
  EXPECT_EQ(listTree(tmp.path()), expected);
}

TEST_F(InstallerRun, ForcedInstallWithoutDisplayOrPackage)
{
  // the directory is given with trailing slashes
  RunResult r = run({ "-f", installDir + "///" });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.errorOutput, "");
  EXPECT_EQ(listTree(root.path()), expectedTree());

  std::string romDir = installDir + "/roms/";
  // a preset file, exactly as written, then read back through the parser
  std::string zx48 = installDir + "/config/zx/ZX_48k.cfg";
  EXPECT_EQ(readTextFile(zx48),
            "memory.ram.size\t48\n"
            "memory.rom.00.file\t\"" + romDir + "zx48.rom\"\n"
            "memory.rom.00.offset\t0\n"
            "memory.rom.01.file\t\"\"\n"
            "memory.rom.01.offset\t0\n"
            "vm.cpuClockFrequency\t3500000\n"
            "vm.enableFileIO\tNo\n"
            "vm.enableMemoryTimingEmulation\tYes\n"
            "vm.soundClockFrequency\t218750\n"
            "vm.videoClockFrequency\t875000\n"
            "\n");
  {
    Tamrovex::ConfigurationDB db;
    int ram = 0;
    int offset0 = -1;
    int offset1 = -1;
    std::string rom0;
    std::string rom1 = "unset";
    unsigned int cpu = 0;
    unsigned int sound = 0;
    unsigned int video = 0;
    bool fileIO = true;
    bool timing = false;
    db.createKey("memory.ram.size", ram);
    db.createKey("memory.rom.00.file", rom0);
    db.createKey("memory.rom.00.offset", offset0);
    db.createKey("memory.rom.01.file", rom1);
    db.createKey("memory.rom.01.offset", offset1);
    db.createKey("vm.cpuClockFrequency", cpu);
    db.createKey("vm.enableFileIO", fileIO);
    db.createKey("vm.enableMemoryTimingEmulation", timing);
    db.createKey("vm.soundClockFrequency", sound);
    db.createKey("vm.videoClockFrequency", video);
    db.loadState(zx48.c_str(), false);
    EXPECT_EQ(ram, 48);
    EXPECT_EQ(rom0, romDir + "zx48.rom");
    EXPECT_EQ(offset0, 0);
    EXPECT_EQ(rom1, "");
    EXPECT_EQ(offset1, 0);
    EXPECT_EQ(cpu, 3500000U);
    EXPECT_FALSE(fileIO);
    EXPECT_TRUE(timing);
    EXPECT_EQ(sound, 218750U);
    EXPECT_EQ(video, 875000U);
  }
  {
    std::string kb = readTextFile(installDir + "/config/EP_Keyboard_HU.cfg");
    EXPECT_NE(kb.find("\nkeyboard.01.0\t507\n"), std::string::npos);
  }

  // "gui_cfg.dat": exactly the ten directory keys
  {
    const char *const keys[10] = {
      "gui.snapshotDirectory", "gui.demoDirectory", "gui.soundFileDirectory",
      "gui.configDirectory", "gui.loadFileDirectory", "gui.tapeImageDirectory",
      "gui.diskImageDirectory", "gui.romImageDirectory", "gui.debuggerDirectory",
      "gui.screenshotDirectory"
    };
    const std::string inst = installDir + "/";
    const std::string expected[10] = {
      inst + "snapshot", inst + "demo", ".", inst + "config", ".", inst + "tape",
      inst + "disk", inst + "roms", ".", "."
    };
    std::string values[10];
    Tamrovex::ConfigurationDB db;
    for (int i = 0; i < 10; i++)
      db.createKey(keys[i], values[i]);
    Tamrovex::File f(userFile("gui_cfg.dat").c_str(), false);
    db.registerChunkType(f);
    f.processAllChunks();
    for (int i = 0; i < 10; i++)
      EXPECT_EQ(values[i], expected[i]) << keys[i];
    // the same database written by the state file writer gives the same bytes
    Tamrovex::File out;
    db.saveState(out);
    out.writeFile((scratch / "gui_cfg.dat").c_str(), false, false);
    EXPECT_EQ(readWholeFile(scratch / "gui_cfg.dat"),
              readWholeFile(userFile("gui_cfg.dat")));
  }

  // machine user files: display and sound values as the families set them,
  // no "compressFiles" (nothing was decompressed)
  struct Expected {
    const char *file;
    int quality;
    double lineShade;
    double aspect;
    double volume;
    const char *rom00;
    unsigned int cpuClock;
  };
  const Expected expected[] = {
    { "ep128cfg.dat", 2, 0.75, 1.0, 0.7071, "exos21.rom", 4000000U },
    { "zx128cfg.dat", 1, 0.75, 1.0, 0.7071, "zx128.rom", 3546896U },
    { "cpc_cfg.dat", 3, 0.5, 1.0, 0.5, "cpc6128.rom", 4000000U },
    { "tvc_cfg.dat", 3, 0.75, 0.878, 0.625, "tvc22_sys.rom", 3125000U },
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.file);
    MachineFileValues v = readMachineFile(userFile(e.file));
    EXPECT_EQ(v.displayQuality, e.quality);
    EXPECT_NEAR(v.lineShade, e.lineShade, 1e-9);
    EXPECT_NEAR(v.pixelAspectRatio, e.aspect, 1e-9);
    EXPECT_NEAR(v.soundVolume, e.volume, 1e-9);
    EXPECT_TRUE(v.soundHighQuality);
    EXPECT_EQ(v.hwPeriods, 16);
    EXPECT_EQ(v.workingDirectory, installDir + "/files");
    EXPECT_EQ(v.rom00, romDir + e.rom00);
    EXPECT_EQ(v.cpuClock, e.cpuClock);
    EXPECT_EQ(v.keyboard010, 0x5C);     // US map
    EXPECT_FALSE(fileContains(userFile(e.file), "compressFiles"));
    EXPECT_TRUE(fileContains(userFile(e.file), "fileio.workingDirectory"));
  }
}

TEST_F(InstallerRun, FastPackageIsUnpackedDeletedAndMarksAFastMachine)
{
  // two 16 KB images decompress far below 27 ms, even in a sanitizer build
  std::vector<Entry> entries = cbiosEntries(32768);
  ASSERT_EQ(entries.size(), 2U);
  writePackage(encodeStoredStream(buildArchive(entries)));
  RunResult r = run({ "-f", installDir });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.errorOutput, "");
  std::set<std::string> roms;
  for (const Entry& e : entries) {
    roms.insert("inst/roms/" + lowerCase(e.name));
    EXPECT_EQ(readWholeFile(installDir + "/roms/" + lowerCase(e.name)), e.data);
  }
  // the package is gone, the images are there
  EXPECT_EQ(listTree(root.path()), expectedTree(roms));
  for (const char *name : { "ep128cfg.dat", "zx128cfg.dat", "cpc_cfg.dat", "tvc_cfg.dat" }) {
    SCOPED_TRACE(name);
    MachineFileValues v = readMachineFile(userFile(name));
    EXPECT_TRUE(v.compressFiles);
    EXPECT_EQ(v.displayQuality, 3);
  }
  EXPECT_FALSE(fileContains(userFile("gui_cfg.dat"), "compressFiles"));
}

TEST_F(InstallerRun, ForcedInstallWithoutDirectoryUsesTheDataDirectory)
{
  RunResult r = run({ "-f" });
  EXPECT_EQ(r.exitStatus, 0);
  std::string data = std::string(dataDirectory) + "/";
  std::set<std::string> tree = listTree(root.path());
  EXPECT_EQ(tree.count(data + "config/zx/ZX_48k.cfg"), 1U);
  EXPECT_EQ(tree.count(data + "config/EP_Keyboard_US.cfg"), 1U);
  EXPECT_EQ(tree.count(data + "roms/"), 1U);
  EXPECT_EQ(tree.count(data + "ep128cfg.dat"), 1U);
  EXPECT_NE(readTextFile(root.path() + "/" + data + "config/zx/ZX_48k.cfg")
                .find(root.path() + "/" + data + "roms/zx48.rom"),
            std::string::npos);
}

TEST_F(InstallerRun, BadPackagesAreReportedAndTheOtherTasksRun)
{
  std::vector<Entry> good = cbiosEntries(65536);
  ASSERT_GE(good.size(), 2U);
  std::vector<uint8_t> corrupt = encodeStoredStream(buildArchive(good));
  corrupt[corrupt.size() / 2] ^= 0x10;
  std::vector<Entry> tooMany;
  for (int i = 0; i < 129; i++)
    tooMany.push_back(Entry{ "R" + std::to_string(i), 8192, {} });
  std::vector<Entry> oddSize = good;
  oddSize[1].declaredSize = 12288;
  std::vector<uint8_t> oversized(1048577, 0);
  struct Case {
    const char *what;
    std::vector<uint8_t> package;
    const char *message;
  };
  const Case cases[] = {
    { "corrupt stream", corrupt, "error in compressed data" },
    { "129 entries", encodeStoredStream(buildArchive(tooMany, 16384)),
      "invalid number of files in packed ROM data" },
    { "entry of 12288 bytes", encodeStoredStream(buildArchive(oddSize)),
      "invalid ROM file size" },
    { "1048577 bytes", oversized, "invalid compressed ROM data size" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir caseRoot;
    ASSERT_EQ(mkdir((caseRoot / "home").c_str(), 0755), 0);
    std::string inst = caseRoot / "inst";
    ASSERT_EQ(mkdir(inst.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((inst + "/roms").c_str(), 0755), 0);
    ASSERT_TRUE(writeWholeFile(inst + "/roms/tamrovex_roms-2.0.11.bin", c.package));
    RunResult r = InstallerTest::runProgram(
                      CONFIG_INSTALLER_PATH, { "-f", inst },
                      { "HOME=" + (caseRoot / "home"), "DISPLAY", "WAYLAND_DISPLAY" },
                      scratch.path());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.errorOutput, std::string(c.message) + "\n");
    // no ROM image written; the failed package stays; presets and user
    // files are complete
    std::set<std::string> tree = listTree(caseRoot.path());
    std::set<std::string> expected = expectedTree({ "inst/roms/tamrovex_roms-2.0.11.bin" });
    EXPECT_EQ(tree, expected);
  }
}

TEST_F(InstallerRun, EntryNamesStayInsideTheROMDirectory)
{
  std::vector<Entry> entries = cbiosEntries(32768);
  ASSERT_EQ(entries.size(), 2U);
  entries[0].name = "../x";
  entries[1].name = "EXOS24UK.ROM";
  writePackage(encodeStoredStream(buildArchive(entries)));
  RunResult r = run({ "-f", installDir });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.errorOutput, "");
  EXPECT_EQ(listTree(root.path()),
            expectedTree({ "inst/roms/_._x", "inst/roms/exos24uk.rom" }));
  EXPECT_EQ(readWholeFile(installDir + "/roms/_._x"), entries[0].data);
  EXPECT_EQ(readWholeFile(installDir + "/roms/exos24uk.rom"), entries[1].data);
}

TEST_F(InstallerRun, UnwritableInstallDirectoryReportsEachFileAndGoesOn)
{
  // below a regular file no directory can be made
  ASSERT_TRUE(writeWholeFile(root / "blocker", { 'x' }));
  RunResult r = run({ "-f", root / "blocker/inst" });
  EXPECT_EQ(r.exitStatus, 0);
  std::string oneLine = "error opening configuration file\n";
  std::string all;
  for (int i = 0; i < 99; i++)
    all += oneLine;
  EXPECT_EQ(r.errorOutput, all);
  // the user files still reach the data directory; nothing else is written
  std::set<std::string> expected = { "blocker", "home/", "home/Library/",
                                     "home/Library/Application Support/",
                                     std::string(dataDirectory) + "/" };
  for (const char *f : userFiles)
    expected.insert(std::string(dataDirectory) + "/" + f);
  EXPECT_EQ(listTree(root.path()), expected);
}

TEST_F(InstallerRun, DisplayThatCannotBeOpenedSendsMessagesToTheErrorStream)
{
  // DISPLAY names a server that does not exist: the run must not end in the
  // toolkit's "Can't open display", but report and go on as without one
  writePackage({ 0x01, 0x02, 0x03, 0x04, 0x05 });
  RunResult r = InstallerTest::runProgram(
                    CONFIG_INSTALLER_PATH, { "-f", installDir },
                    { "HOME=" + (root / "home"), "DISPLAY=127.0.0.1:9999",
                      "WAYLAND_DISPLAY" },
                    scratch.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.errorOutput, "error in compressed data\n");
  EXPECT_EQ(listTree(root.path()),
            expectedTree({ "inst/roms/tamrovex_roms-2.0.11.bin" }));
}
