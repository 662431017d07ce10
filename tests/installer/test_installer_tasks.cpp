// The installer's tasks as the window runs them, without a window: the
// choices that only the window can make ("Download ROM images", the
// Hungarian keyboard without presets), with a front end that records each
// message, and the rule that sets the user-configuration box at start.

#include "installer/InstallerTasks.hpp"

#include "config/ConfigurationDB.hpp"
#include "file/File.hpp"

#include "InstallerTestSupport.hpp"
#include "RecordingFeedback.hpp"
#include "RomPackageBuilder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>

using namespace RomPackageTest;
using InstallerTest::listTree;
using InstallerTest::RecordingFeedback;
using InstallerTest::TempDir;

namespace {

  const char *const userFiles[] = { "gui_cfg.dat", "ep128cfg.dat",
                                    "zx128cfg.dat", "cpc_cfg.dat",
                                    "tvc_cfg.dat" };

  // HOME points into a temporary root for the length of a test, so that
  // the per-user data directory lies there too.
  class InstallerTasks : public ::testing::Test {
   protected:
    void SetUp() override
    {
      const char *home = std::getenv("HOME");
      hadHome = (home != nullptr);
      if (home)
        savedHome = home;
      setenv("HOME", (root / "home").c_str(), 1);
      installDir = root / "inst";
      dataDir = root / "home/Library/Application Support/tamrovex/";
    }
    void TearDown() override
    {
      if (hadHome)
        setenv("HOME", savedHome.c_str(), 1);
      else
        unsetenv("HOME");
      unsetenv("TAMROVEX_ROM_URL");
      unsetenv("TAMROVEX_ROM_FALLBACK_URL");
    }
    size_t filesBelow(const std::string& dir, const std::string& suffix)
    {
      size_t n = 0;
      for (const std::string& p : listTree(dir)) {
        if (p.size() > suffix.size()
            && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)
          n++;
      }
      return n;
    }
    TempDir root;
    std::string installDir;
    std::string dataDir;
    bool hadHome = false;
    std::string savedHome;
  };

  int keyboardValue(const std::string& stateFile)
  {
    int value = -100;
    Tamrovex::ConfigurationDB db;
    db.createKey("keyboard.01.0", value);
    Tamrovex::File f(stateFile.c_str(), false);
    db.registerChunkType(f);
    f.processAllChunks();
    return value;
  }

}  // namespace

TEST_F(InstallerTasks,
       DownloadChoiceWithoutAServerIsReportedAndTheOtherTasksRun)
{
  setenv("TAMROVEX_ROM_URL", "http://127.0.0.1:9/none", 1);
  setenv("TAMROVEX_ROM_FALLBACK_URL", "http://127.0.0.1:9/none", 1);
  Tamrovex::InstallerChoices choices;
  choices.installPresets = false;
  choices.installUserConfig = true;
  choices.downloadROMs = true;
  choices.hungarianKeyboard = true;
  RecordingFeedback fb;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Tamrovex::runInstallation(installDir + "/", choices, false, fb));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(fb.errors.size(), 2U);
  EXPECT_EQ(fb.errors[0], "Error downloading from http://127.0.0.1:9, trying "
                          "http://127.0.0.1:9 instead");
  // libcurl's reason, which counts the milliseconds it tried
  EXPECT_EQ(fb.errors[1].rfind("Error downloading http://127.0.0.1:9/none: "
                               "Failed to connect to 127.0.0.1 port 9",
                               0),
            0U)
      << fb.errors[1];
  EXPECT_EQ(fb.endedCalls, 2);
  // no presets, the five user files, the Hungarian map in the machine files
  EXPECT_EQ(filesBelow(installDir, ".cfg"), 0U);
  for (const char *name : userFiles)
    EXPECT_EQ(listTree(dataDir).count(name), 1U) << name;
  EXPECT_EQ(keyboardValue(dataDir + "ep128cfg.dat"), 0x1FB);
}

TEST_F(InstallerTasks, DownloadedPackageIsUnpackedBesideThePresets)
{
  TempDir serverDir;
  std::vector<Entry> entries = cbiosEntries();
  ASSERT_GE(entries.size(), 8U) << "cbios ROM images missing";
  ASSERT_TRUE(writeWholeFile(serverDir / "package.bin",
                             encodeStoredStream(buildArchive(entries))));
  InstallerTest::RomServer server(serverDir / "package.bin",
                                  serverDir / "log.txt");
  ASSERT_GT(server.port(), 0);
  setenv("TAMROVEX_ROM_URL", server.url("ok").c_str(), 1);
  setenv("TAMROVEX_ROM_FALLBACK_URL", server.url("missing").c_str(), 1);
  Tamrovex::InstallerChoices choices;
  choices.downloadROMs = true;
  RecordingFeedback fb;
  EXPECT_FALSE(Tamrovex::runInstallation(installDir, choices, false, fb));
  EXPECT_TRUE(fb.errors.empty());
  std::set<std::string> roms = listTree(installDir + "/roms");
  EXPECT_EQ(roms.size(), entries.size());
  for (const Entry& e : entries)
    EXPECT_EQ(roms.count(lowerCase(e.name)), 1U) << e.name;
  EXPECT_EQ(filesBelow(installDir + "/config", ".cfg"), 99U);
  // user files were not chosen
  EXPECT_EQ(listTree(dataDir).size(), 0U);
}

TEST_F(InstallerTasks, UserConfigurationBoxStartsSetUnlessTheStoredFileReads)
{
  // no state file yet
  EXPECT_TRUE(Tamrovex::userConfigurationNeedsReset(false));
  Tamrovex::InstallerChoices choices;
  choices.installPresets = false;
  choices.installUserConfig = true;
  RecordingFeedback fb;
  ASSERT_FALSE(Tamrovex::runInstallation(installDir, choices, false, fb));
  // a state file that reads; "-c" sets the box all the same
  EXPECT_FALSE(Tamrovex::userConfigurationNeedsReset(false));
  EXPECT_TRUE(Tamrovex::userConfigurationNeedsReset(true));
  // a file that is no state file
  ASSERT_TRUE(writeWholeFile(dataDir + "ep128cfg.dat",
                             std::vector<uint8_t>(100, 0x41)));
  EXPECT_TRUE(Tamrovex::userConfigurationNeedsReset(false));
}
