// The installer driver: command line, directory handling, and whole
// "config-installer -f DIR" runs without a display, checked with the
// project's own readers of state files and text configuration files:
// exit statuses, messages naming each file, failing writes (a file size
// limit and /dev/full, which stop root too), all-or-nothing ROM images and
// the backups of changed user files.

#include "installer/InstallDirectory.hpp"
#include "installer/InstallerCommandLine.hpp"
#include "installer/PresetConfigurations.hpp"

#include "config/ConfigurationDB.hpp"
#include "file/File.hpp"

#include "InstallerTestSupport.hpp"
#include "RomPackageBuilder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <unistd.h>
#include "tests/support/TestFiles.hpp"

using namespace RomPackageTest;
using InstallerTest::listTree;
using InstallerTest::RunResult;
using InstallerTest::TempDir;

namespace {

  // Each name ends in "/" because listTree() reports directories that way and files without it.
  // Parents such as "config/" have entries of their own, since whole listings are compared. A
  // directory added to the installed tree has to be added here too, or the checks that use
  // expectedTree() fail.
  const char *const treeDirectories[] = { "config/",
                                          "config/cpc/",
                                          "config/ep128brd/",
                                          "config/ep128esp/",
                                          "config/ep128hun/",
                                          "config/ep128uk/",
                                          "config/ep64/",
                                          "config/tvc/",
                                          "config/zx/",
                                          "demo/",
                                          "disk/",
                                          "files/",
                                          "roms/",
                                          "snapshot/",
                                          "tape/" };
  // The first name holds the directories of the user interface; the other four are machine files,
  // with display, sound, ROM and keyboard values. Checks on machine values therefore leave
  // "gui_cfg.dat" out.
  const char *const userFiles[] = { "gui_cfg.dat", "ep128cfg.dat",
                                    "zx128cfg.dat", "cpc_cfg.dat",
                                    "tvc_cfg.dat" };
  // Relative to the root and without a trailing "/": callers add "/" for the directory entry
  // itself or "/" and a name for a file in it. The leading "home" is the directory that SetUp()
  // makes and run() passes as HOME.
  const char *const dataDirectory = "home/Library/Application Support/tamrovex";

  // A temporary root holding "home" (HOME of the run) and "inst" (the
  // installation directory), so that every file the run writes can be seen.
  class InstallerRun : public ::testing::Test {
   protected:
    // Only "home" is made. The installation directory is just named, so that a run has to create
    // it, or writePackage() does when a package must be there first. A failed ASSERT here keeps
    // the test body from running.
    void SetUp() override
    {
      ASSERT_EQ(mkdir((root / "home").c_str(), 0755), 0);
      installDir = root / "inst";
    }
    // A run without a display, with HOME in the root; fileSizeLimitBytes
    // above 0 makes longer writes fail
    RunResult run(const std::vector<std::string>& args,
                  const std::string& workingDirectory = std::string(),
                  long fileSizeLimitBytes = 0,
                  const std::vector<std::string>& extraEnv = {})
    {
      // An entry "NAME=value" sets a variable for the run, a bare "NAME" removes it. Taking both
      // display variables away makes the result independent of the desktop the tests are started
      // from.
      InstallerTest::RunOptions options;
      // Both package addresses point at a port of the local machine, so that a run that follows
      // them reaches no outside server.
      options.env = { "HOME=" + (root / "home"), "DISPLAY", "WAYLAND_DISPLAY",
                      "TAMROVEX_ROM_URL=http://127.0.0.1:9/none",
                      "TAMROVEX_ROM_FALLBACK_URL=http://127.0.0.1:9/none" };
      // Added after the fixed entries; PWD for a working directory reached through a link is
      // passed this way.
      options.env.insert(options.env.end(), extraEnv.begin(), extraEnv.end());
      options.workingDirectory = workingDirectory;
      options.fileSizeLimitBytes = fileSizeLimitBytes;
      // The scratch directory lies outside the root, so what the helper puts there cannot turn up
      // in a listing of the root.
      return InstallerTest::runProgram(CONFIG_INSTALLER_PATH, args, options,
                                       scratch.path());
    }
    // The line of a "-f" run that finds no ROM package in dir + "/roms".
    static std::string noPackageLine(const std::string& dir)
    {
      // Callers compare the whole standard output with this, newline included. The directory has
      // to be given in the form the installer prints: absolute and without trailing slashes.
      return "No ROM package found in " + dir
             + "/roms: the emulator needs one "
               "(tamrovex_roms-2.0.11.bin) unless its ROM images are installed "
               "already.\n";
    }
    // What a complete installation leaves below the root, plus extra
    // paths (relative to the root).
    std::set<std::string> expectedTree(const std::set<std::string>& extra = {})
    {
      // Every parent is listed by itself, because the result is compared with listTree() for
      // equality: one missing or surplus path fails the test. All paths are relative, so the set
      // also fits a root other than the fixture's, as in the test of bad packages.
      std::set<std::string> s = { "home/", "home/Library/",
                                  "home/Library/Application Support/",
                                  std::string(dataDirectory) + "/", "inst/" };
      for (const char *f : userFiles)
        s.insert(std::string(dataDirectory) + "/" + f);
      // Adding "inst/" turns "roms/" into "inst/roms/", the form listTree() gives.
      for (const char *d : treeDirectories)
        s.insert(std::string("inst/") + d);
      // Taken from the installer's own table, so a new preset file needs no change here unless it
      // lies in a directory that treeDirectories does not name.
      for (const Tamrovex::PresetConfiguration& p :
           Tamrovex::presetConfigurations)
        s.insert(std::string("inst/config/") + p.fileName);
      s.insert("inst/config/EP_Keyboard_US.cfg");
      s.insert("inst/config/EP_Keyboard_HU.cfg");
      // A caller that expects a ROM package or images to remain must pass them here, as
      // "inst/roms/NAME"; the base set has an empty "roms/". That is how a test shows that a
      // package was deleted or that no image was written.
      s.insert(extra.begin(), extra.end());
      return s;
    }
    // An absolute path for opening the file, while expectedTree() holds the same file relative to
    // the root.
    std::string userFile(const char *name)
    {
      return root.path() + "/" + dataDirectory + "/" + name;
    }
    // Must come before the first run and at most once in a test: both mkdir() calls require that
    // the directories do not exist yet. The function returns void because the ASSERT macros leave
    // it with a plain return.
    void writePackage(const std::vector<uint8_t>& package)
    {
      ASSERT_EQ(mkdir(installDir.c_str(), 0755), 0);
      ASSERT_EQ(mkdir((installDir + "/roms").c_str(), 0755), 0);
      ASSERT_TRUE(writeWholeFile(installDir + "/roms/tamrovex_roms-2.0.11.bin",
                                 package));
    }
    // Holds everything a run may write to, and is listed as a whole.
    TempDir root;
    // For files of the test itself, which must not appear in a listing of the root.
    TempDir scratch;
    std::string installDir;
  };

  // The start values are ones the installer does not write, so a key missing from the file shows
  // up as -100, "unset" or 0. A bool has no such spare value: false may mean "No" or "not in the
  // file", and only true proves that the key was read.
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

  // Reads a machine file through the emulator's own state file classes. createKey() ties a key to
  // a member of v, and processAllChunks() then fills these members from the file. A key that is
  // absent leaves its member at the start value.
  MachineFileValues readMachineFile(const std::string& path)
  {
    // Declared before the database, which refers to its members, so that it is destroyed after it.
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
    // The database has to be registered before the chunks are processed, or nothing would take the
    // configuration chunk and the members would keep their start values.
    db.registerChunkType(f);
    f.processAllChunks();
    return v;
  }

  // Searches the raw bytes for the text together with its terminating zero byte, the "+ 1" in the
  // length. A key is thus found only where the stored name ends: "compressFiles" does not match a
  // longer name that merely begins with it.
  bool fileContains(const std::string& path, const char *text)
  {
    return TestFiles::readFileText(path).find(
               std::string(text, std::strlen(text) + 1))
           != std::string::npos;
  }

}  // namespace

TEST(InstallerCommandLine, OptionsDirectoriesAndRefusals)
{
  // An empty error means that the line is accepted. The flags are compared in either case, the
  // directory only for an accepted line.
  struct Case {
    std::vector<const char *> args;
    const char *directory;
    bool force;
    bool reset;
    bool help;
    bool version;
    const char *error;
  };
  // The rows fix these rules. Short options may be joined, but one unknown letter drops the whole
  // group: "-fx" does not set force. Parsing goes on after an unknown option, so "-x -f" still
  // sets it. The first "--" ends the options and a second one is a directory name. An unknown
  // option is reported in preference to surplus directories, as with "-y a b".
  const Case cases[] = {
    { {}, "", false, false, false, false, "" },
    { { "-f", "dir" }, "dir", true, false, false, false, "" },
    { { "dir", "-c" }, "dir", false, true, false, false, "" },
    { { "-cf" }, "", true, true, false, false, "" },
    { { "-fc", "dir" }, "dir", true, true, false, false, "" },
    { { "-ff" }, "", true, false, false, false, "" },
    { { "-f", "" }, "", true, false, false, false, "" },
    { { "-f", "--help" }, "", true, false, true, false, "" },
    { { "--version", "dir" }, "dir", false, false, false, true, "" },
    { { "--", "-odd" }, "-odd", false, false, false, false, "" },
    { { "a", "--" }, "a", false, false, false, false, "" },
    { { "--", "--help" }, "--help", false, false, false, false, "" },
    { { "--", "--" }, "--", false, false, false, false, "" },
    { { "-x", "-f" }, "", true, false, false, false, "unknown option '-x'" },
    { { "-fx" }, "", false, false, false, false, "unknown option '-fx'" },
    { { "-" }, "", false, false, false, false, "unknown option '-'" },
    { { "-5", "dir" },
      "dir",
      false,
      false,
      false,
      false,
      "unknown option '-5'" },
    { { "--force" },
      "",
      false,
      false,
      false,
      false,
      "unknown option '--force'" },
    { { "a", "b" },
      "",
      false,
      false,
      false,
      false,
      "more than one installation directory: 'a', 'b'" },
    { { "a", "--", "b", "c" },
      "",
      false,
      false,
      false,
      false,
      "more than one installation directory: 'a', 'b', 'c'" },
    { { "--", "-f", "-c" },
      "",
      false,
      false,
      false,
      false,
      "more than one installation directory: '-f', '-c'" },
    { { "-y", "a", "b" },
      "",
      false,
      false,
      false,
      false,
      "unknown option '-y'" },
  };
  for (const Case& c : cases) {
    // The program name takes the first place, as in main(). No null pointer follows the last
    // argument, so the parser has to keep to the count it is given.
    std::vector<const char *> argv = { "config-installer" };
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Tamrovex::InstallerCommandLine cl =
        Tamrovex::parseInstallerCommandLine(int(argv.size()), argv.data());
    // Brackets make empty arguments visible in a failure message: "-f" with an empty name shows as
    // "[-f][]".
    std::string joined;
    for (const char *a : c.args)
      joined += std::string("[") + a + "]";
    SCOPED_TRACE(joined);
    EXPECT_EQ(cl.error, c.error);
    // After an error the directory is left unchecked, because the program stops at the error and
    // installs nothing.
    if (cl.error.empty()) {
      EXPECT_EQ(cl.installDirectory, c.directory);
    }
    EXPECT_EQ(cl.forceInstall, c.force);
    EXPECT_EQ(cl.resetUserConfig, c.reset);
    EXPECT_EQ(cl.showHelp, c.help);
    EXPECT_EQ(cl.showVersion, c.version);
  }
}

TEST(InstallerDirectory, RelativeNamesAreJoinedToTheWorkingDirectory)
{
  // The working directory and PWD belong to the whole process, so the test saves both, changes
  // them and puts them back at the end for the tests that follow.
  TempDir tmp;
  ASSERT_EQ(mkdir((tmp / "real").c_str(), 0755), 0);
  ASSERT_EQ(symlink((tmp / "real").c_str(), (tmp / "link").c_str()), 0);
  // With a null buffer getcwd() allocates the result, which the caller has to free().
  char *savedCwd = getcwd(nullptr, 0);
  ASSERT_NE(savedCwd, nullptr);
  const char *savedPwd = std::getenv("PWD");
  // Copied at once, because a later setenv() may invalidate the pointer from getenv(). After that
  // the pointer only tells whether PWD was set at all.
  std::string oldPwd = savedPwd ? savedPwd : "";
  ASSERT_EQ(chdir((tmp / "link").c_str()), 0);
  // getcwd() names the directory without the link
  char *physical = getcwd(nullptr, 0);
  ASSERT_NE(physical, nullptr);
  // Taken from getcwd() and not from the path of "real", as the temporary directory's own path may
  // lead through a link as well.
  std::string real(physical);
  std::free(physical);
  struct Case {
    std::string pwd;  // "(none)": PWD unset
    std::string name;
    std::string expected;
  };
  const std::string link = tmp / "link";
  // In "a//./b/." the empty and "." parts fall away, which leaves "a/b". A ".." part is kept,
  // because behind a link it means the parent of the link's target: shortening "link/../x" as text
  // could name another directory. "/" as PWD is a valid name, but of a different directory, so the
  // name from getcwd() is used.
  const Case cases[] = {
    // the shell's name of the working directory keeps the link
    { link, "inst", link + "/inst" },
    { link, "./inst/", link + "/inst" },
    { link, "a//./b/.", link + "/a/b" },
    { link, ".", link },
    { link, "../x", link + "/../x" },
    // a PWD that does not name the working directory, or has "." or ".."
    // parts, is not taken
    { "/", "inst", real + "/inst" },
    { link + "/.", "inst", real + "/inst" },
    { "(none)", "inst", real + "/inst" },
    // absolute names and the empty name stay as they are, byte for byte
    { link, "/tmp/x//./y/", "/tmp/x//./y/" },
    { link, "", "" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pwd + " | " + c.name);
    if (c.pwd != "(none)")
      setenv("PWD", c.pwd.c_str(), 1);
    else
      unsetenv("PWD");
    // An EXPECT and not an ASSERT, so that a failing row still lets the test reach the lines that
    // restore the working directory and PWD.
    EXPECT_EQ(Tamrovex::absoluteInstallDirectory(c.name), c.expected);
  }
  // Also moves the process out of the temporary directory before tmp is destroyed.
  EXPECT_EQ(chdir(savedCwd), 0);
  std::free(savedCwd);
  if (savedPwd)
    setenv("PWD", oldPwd.c_str(), 1);
  else
    unsetenv("PWD");
}

TEST(InstallerDirectory, TrailingSlashesAndTree)
{
  // Only slashes at the end are removed and nothing else is tidied: "a/./" becomes "a/.", not "a".
  // At least one character stays, so "//" gives "/" and not an empty name, which would no longer
  // mean the root directory.
  const std::pair<const char *, const char *> cases[] = {
    { "/tmp/x///", "/tmp/x" },
    { "/", "/" },
    { "//", "/" },
    { "a/", "a" },
    { "a", "a" },
    { "a/./", "a/." },
  };
  for (const auto& c : cases)
    EXPECT_EQ(Tamrovex::trimInstallDirectory(c.first), c.second) << c.first;

  TempDir tmp;
  Tamrovex::InstallDirectoryTree tree =
      Tamrovex::createInstallDirectoryTree(tmp / "inst");
  EXPECT_TRUE(tree.installDirectoryUsable);
  EXPECT_TRUE(tree.failures.empty());
  std::set<std::string> expected = { "inst/" };
  for (const char *d : treeDirectories)
    expected.insert(std::string("inst/") + d);
  // The whole listing is compared, so a directory too many fails as well as one that is missing.
  EXPECT_EQ(listTree(tmp.path()), expected);
  // existing directories are no error
  tree = Tamrovex::createInstallDirectoryTree(tmp / "inst");
  EXPECT_TRUE(tree.installDirectoryUsable);
  EXPECT_TRUE(tree.failures.empty());
  EXPECT_EQ(listTree(tmp.path()), expected);
  // missing parents are created, also through a doubled "/"
  tree = Tamrovex::createInstallDirectoryTree(tmp / "a//b/c");
  EXPECT_TRUE(tree.installDirectoryUsable);
  // listTree() builds its names from the directories it finds, so the doubled "/" of the request
  // does not show here.
  EXPECT_EQ(listTree(tmp.path()).count("a/b/c/roms/"), 1U);
}

// Each failure is the complete text shown to the user, with the path in quotes. The path is that
// of the directory that stopped the work, which need not be the one asked for.
TEST(InstallerDirectory, DirectoriesThatCannotBeMadeAreNamedOnce)
{
  TempDir tmp;
  ASSERT_TRUE(writeWholeFile(tmp / "file", { 'x' }));
  ASSERT_EQ(mkdir((tmp / "inst").c_str(), 0755), 0);
  // A plain file under the name of one subdirectory, to make just that part of the tree fail.
  ASSERT_TRUE(writeWholeFile(tmp / "inst/roms", { 'x' }));
  struct Case {
    std::string dir;
    // Tells whether the installation directory itself can be used. It stays true when only a
    // subdirectory fails, as in the "inst" row, where the failure list has one entry all the same.
    bool usable;
    std::vector<std::string> failures;
  };
  // For "file/a/b" the message names "file", the first part that is in the way, and neither "a"
  // nor "b" gets a message of its own. The "/proc" row needs no permission bits, so it fails for
  // root too.
  const Case cases[] = {
    { tmp / "file",
      false,
      { "'" + (tmp / "file") + "': exists and is not a directory" } },
    // a parent that is a file: named, and nothing below it is tried
    { tmp / "file/a/b",
      false,
      { "'" + (tmp / "file") + "': exists and is not a directory" } },
    // one directory of the tree: the others are still made
    { tmp / "inst",
      true,
      { "'" + (tmp / "inst/roms") + "': exists and is not a directory" } },
    { "/proc/tamrovex-no-such-dir",
      false,
      { "'/proc/tamrovex-no-such-dir': cannot create directory: No such file "
        "or directory" } },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    Tamrovex::InstallDirectoryTree tree =
        Tamrovex::createInstallDirectoryTree(c.dir);
    EXPECT_EQ(tree.installDirectoryUsable, c.usable);
    EXPECT_EQ(tree.failures, c.failures);
  }
  // "roms" failed in this tree, yet its sibling was made. The entry "file" without a "/" shows
  // that the plain file in the way was not replaced by a directory.
  EXPECT_EQ(listTree(tmp.path()).count("inst/tape/"), 1U);
  EXPECT_EQ(listTree(tmp.path()).count("file"), 1U);
  // a directory without write permission (permission bits do not stop root)
  if (geteuid() != 0) {
    // The directory exists, so nothing has to be created for itself; the failure is found when it
    // is to be written into. One message is expected, not one for each of the subdirectories.
    ASSERT_EQ(mkdir((tmp / "ro").c_str(), 0555), 0);
    Tamrovex::InstallDirectoryTree tree =
        Tamrovex::createInstallDirectoryTree(tmp / "ro");
    EXPECT_FALSE(tree.installDirectoryUsable);
    EXPECT_EQ(tree.failures,
              std::vector<std::string>{
                  "'" + (tmp / "ro")
                  + "': cannot write into the installation directory: "
                    "Permission denied" });
  }
}

TEST_F(InstallerRun, ForcedInstallWithoutDisplayOrPackage)
{
  // the directory is given with trailing slashes
  RunResult r = run({ "-f", installDir + "///" });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.errorOutput, "");
  // no package: said once, not a failure
  EXPECT_EQ(r.output, noPackageLine(installDir));
  EXPECT_EQ(listTree(root.path()), expectedTree());

  std::string romDir = installDir + "/roms/";
  // a preset file, exactly as written, then read back through the parser
  std::string zx48 = installDir + "/config/zx/ZX_48k.cfg";
  // The text form is fixed byte by byte: keys in alphabetical order, a tab before the value,
  // strings in quotes even when empty, "Yes" and "No" for flags, and a blank line at the end. The
  // clocks belong together: 3500000 / 16 = 218750 for sound and 3500000 / 4 = 875000 for video.
  EXPECT_EQ(TestFiles::readFileText(zx48),
            "memory.ram.size\t48\n"
            "memory.rom.00.file\t\""
                + romDir
                + "zx48.rom\"\n"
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
    // The variables start with values other than those expected, for example -1 for the offsets
    // and true for file I/O, so that a key the parser skips cannot pass unnoticed.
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
    std::string kb =
        TestFiles::readFileText(installDir + "/config/EP_Keyboard_HU.cfg");
    // The line breaks on both sides make this match a whole line: "5070" or a longer key name
    // would not do. The Hungarian map has 507 here, where the US map in the machine files has
    // 0x5C, so the two maps cannot be mixed up.
    EXPECT_NE(kb.find("\nkeyboard.01.0\t507\n"), std::string::npos);
  }

  // "gui_cfg.dat": exactly the ten directory keys
  {
    // Goes by index with the expected values and the variables below; the three lists have to keep
    // the same order.
    const char *const keys[10] = {
      "gui.snapshotDirectory",  "gui.demoDirectory",
      "gui.soundFileDirectory", "gui.configDirectory",
      "gui.loadFileDirectory",  "gui.tapeImageDirectory",
      "gui.diskImageDirectory", "gui.romImageDirectory",
      "gui.debuggerDirectory",  "gui.screenshotDirectory"
    };
    const std::string inst = installDir + "/";
    // Six entries lead into the installed tree. The other four are ".", for sound files, files to
    // load, the debugger and screenshots, which have no place of their own in it.
    const std::string expected[10] = { inst + "snapshot",
                                       inst + "demo",
                                       ".",
                                       inst + "config",
                                       ".",
                                       inst + "tape",
                                       inst + "disk",
                                       inst + "roms",
                                       ".",
                                       "." };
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
    EXPECT_EQ(TestFiles::readFileBytes(scratch / "gui_cfg.dat"),
              TestFiles::readFileBytes(userFile("gui_cfg.dat")));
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
  // Without a package no decompression is timed, so these are the display qualities for a machine
  // of unknown speed. The test with a fast package expects 3 in all four files.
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
    // The tolerance is finer than single precision: 0.7071 stored as a float would be off by about
    // 2.6e-8 and fail the volume check.
    EXPECT_NEAR(v.lineShade, e.lineShade, 1e-9);
    EXPECT_NEAR(v.pixelAspectRatio, e.aspect, 1e-9);
    EXPECT_NEAR(v.soundVolume, e.volume, 1e-9);
    EXPECT_TRUE(v.soundHighQuality);
    EXPECT_EQ(v.hwPeriods, 16);
    EXPECT_EQ(v.workingDirectory, installDir + "/files");
    EXPECT_EQ(v.rom00, romDir + e.rom00);
    EXPECT_EQ(v.cpuClock, e.cpuClock);
    EXPECT_EQ(v.keyboard010, 0x5C);  // US map
    // Looked for in the bytes, because the value read back is false both for a missing key and for
    // a stored "No".
    EXPECT_FALSE(fileContains(userFile(e.file), "compressFiles"));
    // The counterpart of the check above: a key known to be there is found by the same search, so
    // a miss means that the key is absent and not that names are stored in some other form.
    EXPECT_TRUE(fileContains(userFile(e.file), "fileio.workingDirectory"));
  }
}

TEST_F(InstallerRun, FastPackageIsUnpackedDeletedAndMarksAFastMachine)
{
  // two 16 KB images decompress far below 27 ms, even in a sanitizer build
  std::vector<Entry> entries = cbiosEntries(32768);
  ASSERT_EQ(entries.size(), 2U);
  // Built in two layers: the images are first joined to an archive, which is then wrapped in the
  // compressed format. The tests of damaged packages break one layer or the other.
  writePackage(encodeStoredStream(buildArchive(entries)));
  RunResult r = run({ "-f", installDir });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.errorOutput, "");
  EXPECT_EQ(r.output, "");
  std::set<std::string> roms;
  for (const Entry& e : entries) {
    // Images are stored under lower-case names, whatever the case in the archive.
    roms.insert("inst/roms/" + lowerCase(e.name));
    EXPECT_EQ(
        TestFiles::readFileBytes(installDir + "/roms/" + lowerCase(e.name)),
        e.data);
  }
  // the package is gone, the images are there
  EXPECT_EQ(listTree(root.path()), expectedTree(roms));
  for (const char *name :
       { "ep128cfg.dat", "zx128cfg.dat", "cpc_cfg.dat", "tvc_cfg.dat" }) {
    SCOPED_TRACE(name);
    MachineFileValues v = readMachineFile(userFile(name));
    // The key is written only after a decompression that was quick enough, and the quality rises
    // with it: from 2 to 3 for "ep128cfg.dat" and from 1 to 3 for "zx128cfg.dat", compared with a
    // run without a package.
    EXPECT_TRUE(v.compressFiles);
    EXPECT_EQ(v.displayQuality, 3);
  }
  // The speed of the machine concerns only the machine files.
  EXPECT_FALSE(fileContains(userFile("gui_cfg.dat"), "compressFiles"));
}

TEST_F(InstallerRun, ForcedInstallWithoutDirectoryUsesTheDataDirectory)
{
  RunResult r = run({ "-f" });
  EXPECT_EQ(r.exitStatus, 0);
  // With no directory given, the installed tree and the user files share the data directory, so
  // "config/" and "ep128cfg.dat" lie side by side.
  std::string data = std::string(dataDirectory) + "/";
  std::set<std::string> tree = listTree(root.path());
  EXPECT_EQ(tree.count(data + "config/zx/ZX_48k.cfg"), 1U);
  EXPECT_EQ(tree.count(data + "config/EP_Keyboard_US.cfg"), 1U);
  EXPECT_EQ(tree.count(data + "roms/"), 1U);
  EXPECT_EQ(tree.count(data + "ep128cfg.dat"), 1U);
  // The preset must hold the full path of the ROM directory, not one relative to the data
  // directory.
  EXPECT_NE(
      TestFiles::readFileText(root.path() + "/" + data + "config/zx/ZX_48k.cfg")
          .find(root.path() + "/" + data + "roms/zx48.rom"),
      std::string::npos);
}

TEST_F(InstallerRun, BadPackagesFailTheRunLeaveNoImageAndTheOtherTasksRun)
{
  std::vector<Entry> good = cbiosEntries(65536);
  ASSERT_GE(good.size(), 2U);
  std::vector<uint8_t> goodPackage = encodeStoredStream(buildArchive(good));
  std::vector<uint8_t> corrupt = goodPackage;
  // One flipped bit in the middle of the stream is enough to have the package refused.
  corrupt[corrupt.size() / 2] ^= 0x10;
  std::vector<uint8_t> cutPackage(
      goodPackage.begin(), goodPackage.begin() + long(goodPackage.size() / 2));
  // a whole stream whose archive ends inside the last image's data
  std::vector<uint8_t> cutArchive = buildArchive(good);
  // 7000 bytes are fewer than the last image holds, so the cut falls into its data and leaves the
  // headers whole. The archive is wrapped after the cut, which makes the stream itself valid: only
  // the reader of the archive can notice.
  cutArchive.resize(cutArchive.size() - 7000);
  std::vector<Entry> tooMany;
  // The entries have a declared size but no data. The message expected is the one about their
  // number, so the count must be checked before any image data is read.
  for (int i = 0; i < 129; i++)
    tooMany.push_back(Entry{ "R" + std::to_string(i), 8192, {} });
  std::vector<Entry> oddSize = good;
  // Only the declared size changes and the data stays as it was, so the refusal has to come from
  // the size field.
  oddSize[1].declaredSize = 12288;
  // One byte more than 1 MiB (1048576). The zeros are no valid stream either, but the message
  // about the size shows that the length is checked before anything is decoded.
  std::vector<uint8_t> oversized(1048577, 0);
  struct Case {
    const char *what;
    std::vector<uint8_t> package;
    const char *message;
  };
  const Case cases[] = {
    { "corrupt stream", corrupt, "error in compressed data" },
    { "package cut in half", cutPackage, "error in compressed data" },
    { "archive cut short", encodeStoredStream(cutArchive),
      "unexpected end of packed ROM data" },
    { "empty package", {}, "invalid compressed ROM data size" },
    { "129 entries", encodeStoredStream(buildArchive(tooMany, 16384)),
      "invalid number of files in packed ROM data" },
    { "entry of 12288 bytes", encodeStoredStream(buildArchive(oddSize)),
      "invalid ROM file size" },
    { "1048577 bytes", oversized, "invalid compressed ROM data size" },
  };
  const std::vector<uint8_t> olderImage(16384, 0xA5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new root for each row, so that nothing left by one bad package can hide or cause a failure
    // in the next.
    TempDir caseRoot;
    ASSERT_EQ(mkdir((caseRoot / "home").c_str(), 0755), 0);
    std::string inst = caseRoot / "inst";
    ASSERT_EQ(mkdir(inst.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((inst + "/roms").c_str(), 0755), 0);
    std::string packagePath = inst + "/roms/tamrovex_roms-2.0.11.bin";
    ASSERT_TRUE(writeWholeFile(packagePath, c.package));
    // an image of an earlier installation, of a name the package holds
    std::string older = inst + "/roms/" + lowerCase(good[0].name);
    ASSERT_TRUE(writeWholeFile(older, olderImage));
    RunResult r = InstallerTest::runProgram(
        CONFIG_INSTALLER_PATH, { "-f", inst },
        { "HOME=" + (caseRoot / "home"), "DISPLAY", "WAYLAND_DISPLAY" },
        scratch.path());
    EXPECT_EQ(r.exitStatus, 1);
    // The complete error output: the bad package is reported once and the other tasks add nothing.
    // Standard output stays empty as well, since a package was found, if not a usable one.
    EXPECT_EQ(r.errorOutput, "'" + packagePath + "': " + c.message + "\n");
    EXPECT_EQ(r.output, "");
    // no image written, the older one unchanged, the failed package kept;
    // presets and user files are complete
    std::set<std::string> tree = listTree(caseRoot.path());
    std::set<std::string> expected =
        expectedTree({ "inst/roms/tamrovex_roms-2.0.11.bin",
                       "inst/roms/" + lowerCase(good[0].name) });
    EXPECT_EQ(tree, expected);
    EXPECT_EQ(TestFiles::readFileBytes(older), olderImage);
  }
}

TEST_F(InstallerRun, AnImageThatCannotBeWrittenLeavesNoNewImage)
{
  // five images of 16 KB, then one of 32 KB that a 20000-byte file size
  // limit stops (the configuration files are all smaller)
  std::vector<Entry> entries = cbiosEntries(5 * 16384 + 32768);
  ASSERT_EQ(entries.size(), 6U);
  ASSERT_EQ(entries[5].data.size(), 32768U);
  writePackage(encodeStoredStream(buildArchive(entries)));
  const std::vector<uint8_t> olderImage(16384, 0x5A);
  // Named like the first image, which was written without error before the last one failed. Its
  // old contents survive only if no image is moved into place until all of them are complete.
  std::string older = installDir + "/roms/" + lowerCase(entries[0].name);
  ASSERT_TRUE(writeWholeFile(older, olderImage));
  RunResult r = run({ "-f", installDir }, std::string(), 20000);
  EXPECT_EQ(r.exitStatus, 1);
  // The message has the final name of the image, not that of a temporary file.
  EXPECT_EQ(r.errorOutput, "'" + installDir + "/roms/"
                               + lowerCase(entries[5].name)
                               + "': error writing ROM file\n");
  // all or nothing: no temporary file, no new image, the older one as it was
  EXPECT_EQ(listTree(root.path()),
            expectedTree({ "inst/roms/tamrovex_roms-2.0.11.bin",
                           "inst/roms/" + lowerCase(entries[0].name) }));
  EXPECT_EQ(TestFiles::readFileBytes(older), olderImage);
}

TEST_F(InstallerRun, EntryNamesStayInsideTheROMDirectory)
{
  std::vector<Entry> entries = cbiosEntries(32768);
  ASSERT_EQ(entries.size(), 2U);
  // Becomes "_._x": the leading "." and the "/" each turn into "_", while the second "." and the
  // "x" stay. With neither a leading dot nor a slash the name cannot lead out of "roms".
  entries[0].name = "../x";
  entries[1].name = "EXOS24UK.ROM";
  writePackage(encodeStoredStream(buildArchive(entries)));
  RunResult r = run({ "-f", installDir });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.errorOutput, "");
  // The listing starts at the root, above "inst", so an image written to "inst/x" would appear as
  // a surplus path.
  EXPECT_EQ(listTree(root.path()),
            expectedTree({ "inst/roms/_._x", "inst/roms/exos24uk.rom" }));
  EXPECT_EQ(TestFiles::readFileBytes(installDir + "/roms/_._x"),
            entries[0].data);
  EXPECT_EQ(TestFiles::readFileBytes(installDir + "/roms/exos24uk.rom"),
            entries[1].data);
}

TEST_F(InstallerRun,
       AnInstallDirectoryThatCannotBeMadeIsNamedOnceAndNothingIsWritten)
{
  ASSERT_TRUE(writeWholeFile(root / "blocker", { 'x' }));
  // The directory is once the file itself and once two levels below it. The message is the same,
  // because it names the part that is in the way.
  const struct {
    std::string dir;
    std::string message;
  } cases[] = {
    { root / "blocker",
      "'" + (root / "blocker") + "': exists and is not a directory\n" },
    { root / "blocker/a/inst",
      "'" + (root / "blocker") + "': exists and is not a directory\n" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    RunResult r = run({ "-f", c.dir });
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.errorOutput, c.message);
    // Not even the line about a missing ROM package appears: the run ends before it looks for one.
    EXPECT_EQ(r.output, "");
    // not even the user files, which would name the missing tree
    std::set<std::string> tree = listTree(root.path());
    EXPECT_EQ(tree.count(std::string(dataDirectory) + "/gui_cfg.dat"), 0U);
    EXPECT_EQ(tree.count("blocker"), 1U);
  }
}

TEST_F(InstallerRun,
       MissingParentsAreCreatedAndARelativeDirectoryIsStoredAbsolute)
{
  // the working directory is reached through a link, as the shell says
  ASSERT_EQ(mkdir((root / "real").c_str(), 0755), 0);
  ASSERT_EQ(symlink((root / "real").c_str(), (root / "link").c_str()), 0);
  // Changing the directory does not set PWD, which is the shell's work, so the test passes it
  // along. Without it the installer would have only the name from getcwd(), in which the link is
  // resolved.
  RunResult r = run({ "-f", "./a/b/inst/" }, root / "link", 0,
                    { "PWD=" + (root / "link") });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.errorOutput, "");
  std::string inst = root / "link/a/b/inst";
  EXPECT_EQ(r.output, noPackageLine(inst));
  // The files are looked for below "real", where the link leads, while the names stored inside
  // them are expected to go through "link".
  std::set<std::string> tree = listTree(root.path());
  EXPECT_EQ(tree.count("real/a/b/inst/config/zx/ZX_48k.cfg"), 1U);
  EXPECT_EQ(tree.count("real/a/b/inst/tape/"), 1U);
  // the stored names keep the link and are absolute
  std::string configDirectory;
  std::string tapeDirectory;
  {
    // Only two of the ten keys are created here; the others in the file are passed over.
    Tamrovex::ConfigurationDB db;
    db.createKey("gui.configDirectory", configDirectory);
    db.createKey("gui.tapeImageDirectory", tapeDirectory);
    Tamrovex::File f(userFile("gui_cfg.dat").c_str(), false);
    db.registerChunkType(f);
    f.processAllChunks();
  }
  EXPECT_EQ(configDirectory, inst + "/config");
  EXPECT_EQ(tapeDirectory, inst + "/tape");
  MachineFileValues v = readMachineFile(userFile("ep128cfg.dat"));
  EXPECT_EQ(v.workingDirectory, inst + "/files");
  EXPECT_EQ(v.rom00, inst + "/roms/exos21.rom");
  // The quotes are part of the search, so the stored value has to be this path and nothing more.
  EXPECT_NE(TestFiles::readFileText(root / "real/a/b/inst/config/zx/ZX_48k.cfg")
                .find("\"" + inst + "/roms/zx48.rom\""),
            std::string::npos);
}

TEST_F(InstallerRun, CommandLineOptionsWholeProgram)
{
  const std::string usage =
      "Usage: config-installer [-f] [-c] [--help] [--version] [--] "
      "[DIRECTORY]\n"
      "Run 'config-installer --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    // Only the start, because the help text goes on after its first line. An empty string stands
    // for no output at all and is checked separately.
    std::string output;  // the start of stdout
    std::string errorOutput;
  };
  // Asking for help or the version gives status 0 and goes to standard output, even next to "-f".
  // A wrong command line gives status 2, with the error and the usage on the error stream.
  const Case cases[] = {
    { { "--help" },
      0,
      "Usage: config-installer [-f] [-c] [--help] [--version] [--] "
      "[DIRECTORY]\n",
      "" },
    { { "-f", "--help" },
      0,
      "Usage: config-installer [-f] [-c] [--help] [--version] [--] "
      "[DIRECTORY]\n",
      "" },
    { { "--version" },
      0,
      std::string("config-installer ") + TAMROVEX_VERSION + "\n",
      "" },
    { { "-x", "dir" },
      2,
      "",
      "config-installer: unknown option '-x'\n" + usage },
    { { "-f", "a", "b" },
      2,
      "",
      "config-installer: more than one installation directory: 'a', 'b'\n"
          + usage },
    { { "a", "--", "b", "c" },
      2,
      "",
      "config-installer: more than one installation directory: 'a', 'b', 'c'\n"
          + usage },
  };
  // An empty working directory of its own, in which a relative name taken for a directory by
  // mistake would become visible.
  ASSERT_EQ(mkdir((root / "cwd").c_str(), 0755), 0);
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args)
      joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    RunResult r = run(c.args, root / "cwd");
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.output.substr(0, c.output.size()), c.output);
    // Comparing the first 0 characters succeeds with any output, so these rows need the full
    // comparison.
    if (c.output.empty()) {
      EXPECT_EQ(r.output, "");
    }
    EXPECT_EQ(r.errorOutput, c.errorOutput);
    // nothing is installed anywhere: not into "./--help", not into "c"
    EXPECT_EQ(listTree(root / "cwd"), std::set<std::string>{});
    EXPECT_EQ(listTree(root / "home"), std::set<std::string>{});
  }
  // "-cf" is "-c -f": an installation without the window
  RunResult r = run({ "-cf", "inst" }, root.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(listTree(root.path()).count("inst/config/EP_Keyboard_HU.cfg"), 1U);
  EXPECT_EQ(
      listTree(root.path()).count(std::string(dataDirectory) + "/ep128cfg.dat"),
      1U);
}

TEST_F(InstallerRun, FilesThatCannotBeWrittenEachNameTheirPathAndFailTheRun)
{
  // a first, complete installation
  ASSERT_EQ(run({ "-f", installDir }).exitStatus, 0);
  std::string before = TestFiles::readFileText(userFile("ep128cfg.dat"));
  ASSERT_FALSE(before.empty());

  // one preset file that is a link to a full device
  std::string zx48 = installDir + "/config/zx/ZX_48k.cfg";
  ASSERT_EQ(std::remove(zx48.c_str()), 0);
  // Opening this device works and writing to it fails with "no space left". The old file has to be
  // removed first, as symlink() does not replace one.
  ASSERT_EQ(symlink("/dev/full", zx48.c_str()), 0);
  RunResult r = run({ "-f", installDir });
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.errorOutput, "'" + zx48
                               + "': error writing configuration file - "
                                 "is the disk full ?\n");
  // Takes away the link, not the device. The preset is then missing, and the next run cannot write
  // it again.
  ASSERT_EQ(std::remove(zx48.c_str()), 0);

  // a full file system: every file fails, each with its own line, and the
  // files of the first installation are kept
  r = run({ "-f", installDir }, std::string(), 1);
  EXPECT_EQ(r.exitStatus, 1);
  std::set<std::string> expectedLines;
  for (const Tamrovex::PresetConfiguration& p :
       Tamrovex::presetConfigurations) {
    expectedLines.insert(
        "'" + installDir + "/config/" + p.fileName
        + "': error writing configuration file - is the disk full ?");
  }
  for (const char *kb : { "EP_Keyboard_US.cfg", "EP_Keyboard_HU.cfg" }) {
    expectedLines.insert(
        "'" + installDir + "/config/" + kb
        + "': error writing configuration file - is the disk full ?");
  }
  // User files go through another writer, so their message differs from that of the presets.
  for (const char *f : userFiles)
    expectedLines.insert("'" + userFile(f)
                         + "': error opening or writing file");
  // The order of the lines is left open by using a set. A set would swallow a line printed twice,
  // so the lines are counted as well.
  std::set<std::string> lines;
  size_t lineCount = 0;
  // The end e is found in the body and the next line starts behind it. For "a\nb\n" p is 0, then
  // 2, then 4, the size, where the loop stops: the final line break yields no empty line.
  for (size_t p = 0, e; p < r.errorOutput.size(); p = e + 1) {
    e = r.errorOutput.find('\n', p);
    // A last line without a line break reaches to the end of the text.
    if (e == std::string::npos)
      e = r.errorOutput.size();
    lines.insert(r.errorOutput.substr(p, e - p));
    lineCount++;
  }
  EXPECT_EQ(lines, expectedLines);
  EXPECT_EQ(lineCount, expectedLines.size());
  EXPECT_EQ(TestFiles::readFileText(userFile("ep128cfg.dat")), before);
  // no temporary or backup file is left behind (the preset removed above
  // could not be written again)
  std::set<std::string> expected = expectedTree();
  expected.erase("inst/config/zx/ZX_48k.cfg");
  EXPECT_EQ(listTree(root.path()), expected);
}

TEST_F(InstallerRun, ChangedUserFilesAreKeptAsBackups)
{
  ASSERT_EQ(run({ "-f", installDir }).exitStatus, 0);
  // Kept to show later that a file the user did not change is the same after the second run.
  std::string fresh = TestFiles::readFileText(userFile("zx128cfg.dat"));
  // the user's own settings in two files; a third is left alone
  const std::string own = "the user's own settings";
  for (const char *f : { "ep128cfg.dat", "gui_cfg.dat" }) {
    ASSERT_TRUE(writeWholeFile(userFile(f),
                               std::vector<uint8_t>(own.begin(), own.end())));
    // A mode that a newly created file would not normally get, so that the check below can tell
    // whether it was carried over.
    ASSERT_EQ(chmod(userFile(f).c_str(), 0600), 0);
  }
  RunResult r = run({ "-f", installDir });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.errorOutput, "");
  std::string data = std::string(dataDirectory) + "/";
  // Just the two changed files have a backup. The other three already hold what the run would
  // write, so they get none.
  EXPECT_EQ(listTree(root.path()), expectedTree({ data + "ep128cfg.dat.bak",
                                                  data + "gui_cfg.dat.bak" }));
  for (const char *f : { "ep128cfg.dat", "gui_cfg.dat" }) {
    SCOPED_TRACE(f);
    EXPECT_EQ(TestFiles::readFileText(userFile(f) + ".bak"), own);
    EXPECT_NE(TestFiles::readFileText(userFile(f)), own);
    // the replaced file keeps its mode
    struct stat st;
    ASSERT_EQ(stat(userFile(f).c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type, which is stored in st_mode too.
    EXPECT_EQ(st.st_mode & 0777, 0600U);
  }
  EXPECT_EQ(TestFiles::readFileText(userFile("zx128cfg.dat")), fresh);

  // a run that changes nothing leaves the backups as they are
  r = run({ "-f", installDir });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(TestFiles::readFileText(userFile("ep128cfg.dat") + ".bak"), own);

  // a backup that cannot be written: the user's file stays, the run fails
  ASSERT_TRUE(writeWholeFile(userFile("tvc_cfg.dat"),
                             std::vector<uint8_t>(own.begin(), own.end())));
  // A directory with the name of the backup prevents it from being written, for root too.
  ASSERT_EQ(mkdir((userFile("tvc_cfg.dat") + ".bak").c_str(), 0755), 0);
  r = run({ "-f", installDir });
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.errorOutput, "'" + userFile("tvc_cfg.dat")
                               + ".bak': error opening or writing "
                                 "file; '"
                               + userFile("tvc_cfg.dat")
                               + "' is left as it was\n");
  // The backup has to succeed before the file is replaced; otherwise the user's settings would
  // exist nowhere.
  EXPECT_EQ(TestFiles::readFileText(userFile("tvc_cfg.dat")), own);
}

TEST_F(InstallerRun, DisplayThatCannotBeOpenedSendsMessagesToTheErrorStream)
{
  // DISPLAY names a server that does not exist: the run must not end in the
  // toolkit's "Can't open display", but report and go on as without one
  writePackage({ 0x01, 0x02, 0x03, 0x04, 0x05 });
  RunResult r =
      InstallerTest::runProgram(CONFIG_INSTALLER_PATH, { "-f", installDir },
                                { "HOME=" + (root / "home"),
                                  "DISPLAY=127.0.0.1:9999", "WAYLAND_DISPLAY" },
                                scratch.path());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(
      r.errorOutput,
      "'" + installDir
          + "/roms/tamrovex_roms-2.0.11.bin': error in compressed data\n");
  // Presets and user files are complete and the refused package is still there, the same result as
  // in a run with no DISPLAY at all.
  EXPECT_EQ(listTree(root.path()),
            expectedTree({ "inst/roms/tamrovex_roms-2.0.11.bin" }));
}

TEST_F(InstallerRun, TheWindowModeWithoutADisplayEndsWithStatus3NamingIt)
{
  // with and without a directory (which would open the chooser); nothing
  // is made, not even the per-user data directory
  const struct {
    std::string display;  // "": unset
    std::string named;
  } displays[] = {
    { "", "(DISPLAY is not set)" },
    { "DISPLAY=", "(DISPLAY is not set)" },
    { "DISPLAY=127.0.0.1:9999", "'127.0.0.1:9999'" },
  };
  // None of these has "-f", which alone makes the installer work without its window; "-c" is no
  // substitute.
  const std::vector<std::string> argLists[] = { { installDir }, {}, { "-c" } };
  for (const auto& d : displays) {
    for (const std::vector<std::string>& args : argLists) {
      SCOPED_TRACE(d.display + " " + (args.empty() ? "" : args[0]));
      // DISPLAY is removed first and, for two of the three kinds, set again by an entry behind it.
      // An empty value has to be treated like an unset one.
      std::vector<std::string> env = { "HOME=" + (root / "home"), "DISPLAY",
                                       "WAYLAND_DISPLAY" };
      if (!d.display.empty())
        env.push_back(d.display);
      RunResult r = InstallerTest::runProgram(CONFIG_INSTALLER_PATH, args, env,
                                              scratch.path());
      EXPECT_EQ(r.exitStatus, 3);
      EXPECT_EQ(r.errorOutput,
                "config-installer: cannot open display " + d.named + "\n");
      EXPECT_EQ(r.output, "");
      // Neither "inst/" nor "home/Library/" exists, so the display must be tried before the first
      // directory is made.
      EXPECT_EQ(listTree(root.path()), std::set<std::string>{ "home/" });
    }
  }
}

TEST_F(InstallerRun, WithoutHOMETheUserFilesGoBelowTheWorkingDirectoryAndSaySo)
{
  // HOME unset or empty: "-f" names where the user files went, and the
  // stored directories are those of the working directory's tree
  ASSERT_EQ(mkdir((root / "cwd").c_str(), 0755), 0);
  const std::string data = root / "cwd/Library/Application Support/tamrovex";
  const std::string home[] = { "HOME", "HOME=" };
  for (const std::string& h : home) {
    SCOPED_TRACE(h);
    InstallerTest::RunOptions options;
    // Built here and not by run(), which always sets HOME to a directory in the root.
    options.env = { h, "DISPLAY", "WAYLAND_DISPLAY" };
    options.workingDirectory = root / "cwd";
    RunResult r = InstallerTest::runProgram(
        CONFIG_INSTALLER_PATH, { "-f", installDir }, options, scratch.path());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.errorOutput, "");
    // Two lines in this order: the missing package, then the place of the user files. Status 0
    // means that a missing HOME is a notice and not an error.
    EXPECT_EQ(r.output, noPackageLine(installDir)
                            + "HOME is unset or empty: the user configuration "
                              "files are written below the working directory, "
                              "to "
                            + data + "\n");
    // The second round finds the files of the first, with the same contents, and has to end with
    // the same messages and status.
    for (const char *f : userFiles)
      EXPECT_TRUE(TestFiles::fileExists(data + "/" + f)) << f;
  }
  // with HOME set, nothing more is said
  RunResult r = run({ "-f", installDir });
  EXPECT_EQ(r.output, noPackageLine(installDir));
}
