// The ROM package download with libcurl against a local HTTP server: success,
// the fallback after each kind of failing primary, both failing, Cancel
// (during data and during silence), and the stall time-out. No display is
// used: the fallback notice then goes to the standard error stream.

#include "installer/ROMPackage.hpp"
#include "installer/window/TamrovexConfigInstallerGUI.hpp"

#include "InstallerTestSupport.hpp"
#include "RomPackageBuilder.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include "tests/support/TestFiles.hpp"

using namespace RomPackageTest;
using InstallerTest::listTree;
using InstallerTest::RomServer;
using InstallerTest::TempDir;

namespace {

  // Drives unpackROMFiles() of the installer window object, which takes its two server addresses
  // from environment variables. SetUp() packs the cbios images, starts one local server on that
  // package and makes an empty ROM directory. setURLs() then has to run before a download, since
  // the first part of the path in an address picks how the server behaves. Afterwards the tests
  // compare what was left behind: the files in romDir, the captured standard error text and the
  // server's request log.
  class ROMDownload : public ::testing::Test {
   protected:
    void SetUp() override
    {
      unsetenv("DISPLAY");
      // Longer than the time limits checked below, so a transfer that ends early did not end by
      // stalling. The fallback test lowers it to 1.
      setenv("TAMROVEX_DOWNLOAD_STALL_SECONDS", "60", 1);
      entries = cbiosEntries();
      ASSERT_GE(entries.size(), 8U) << "cbios ROM images missing";
      package = encodeStoredStream(buildArchive(entries));
      ASSERT_GE(package.size(), Tamrovex::romPackageMinDownloadSize);
      ASSERT_LE(package.size(), Tamrovex::romPackageMaxSize);
      ASSERT_TRUE(writeWholeFile(serverDir / "package.bin", package));
      // Three images make a package below the minimum download size; the server sends it for
      // "small".
      std::vector<Entry> few(entries.begin(), entries.begin() + 3);
      ASSERT_TRUE(writeWholeFile(serverDir / "package.bin.small",
                                 encodeStoredStream(buildArchive(few))));
      server.reset(
          new RomServer(serverDir / "package.bin", serverDir / "log.txt"));
      ASSERT_GT(server->port(), 0);
      ASSERT_EQ(mkdir((installDir / "roms").c_str(), 0755), 0);
      // The trailing slash matters: file names are appended to romDir directly.
      romDir = installDir / "roms/";
    }
    void TearDown() override
    {
      unsetenv("TAMROVEX_ROM_URL");
      unsetenv("TAMROVEX_ROM_FALLBACK_URL");
      unsetenv("TAMROVEX_DOWNLOAD_STALL_SECONDS");
    }
    void setURLs(const std::string& primary, const std::string& fallback)
    {
      setenv("TAMROVEX_ROM_URL", server->url(primary).c_str(), 1);
      setenv("TAMROVEX_ROM_FALLBACK_URL", server->url(fallback).c_str(), 1);
    }
    std::string path(const std::string& behaviour)
    {
      return "/" + behaviour + "/Emu/tamrovex_roms-2.0.11.bin";
    }
    void expectAllROMsWritten()
    {
      for (const Entry& e : entries)
        EXPECT_EQ(TestFiles::readFileBytes(romDir + lowerCase(e.name)), e.data)
            << e.name;
    }
    // The notice names only scheme, host and port. Both addresses lie on the same server, so the
    // same host appears twice.
    std::string notice()
    {
      std::string host = "http://127.0.0.1:" + std::to_string(server->port());
      return "Error downloading from " + host + ", trying " + host
             + " instead\n";
    }
    TempDir serverDir;
    TempDir installDir;
    std::string romDir;
    std::vector<Entry> entries;
    std::vector<uint8_t> package;
    std::unique_ptr<RomServer> server;
  };

  // Turns an exception into its text, with an empty string for success. When the call throws,
  // result keeps the value the caller gave it.
  std::string unpackMessage(TamrovexConfigInstallerGUI& gui,
                            const std::string& romDir, bool& result)
  {
    double t = 1.0;
    try {
      result = gui.unpackROMFiles(romDir, t);
    }
    catch (std::exception& e) {
      return e.what();
    }
    return "";
  }

  // Timer callback that only sets the flag; the running transfer has to notice it and stop.
  void pressCancel(void *userData)
  {
    static_cast<TamrovexConfigInstallerGUI *>(userData)->cancelPressed = true;
  }

}  // namespace

TEST_F(ROMDownload, PrimaryServerDeliversThePackage)
{
  setURLs("ok", "missing");
  TamrovexConfigInstallerGUI gui;
  gui.downloadROMs = true;
  double t = 1.0;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(gui.unpackROMFiles(romDir, t));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Unpacking lowers t; a call with nothing to unpack leaves it alone, as the last test checks.
  EXPECT_LT(t, 1.0);
  expectAllROMsWritten();
  // the package itself is never written to disk
  EXPECT_EQ(listTree(romDir).size(), entries.size());
  EXPECT_STREQ(gui.mainWindow->label(), "Install tamrovex configuration files");
  EXPECT_EQ(server->requests(), std::vector<std::string>{ path("ok") });
}

TEST_F(ROMDownload, EveryKindOfFailedPrimaryFallsBackWithANotice)
{
  // "stall" sends part of the body and then nothing; "silent" never
  // answers: both end by the stall time-out
  setenv("TAMROVEX_DOWNLOAD_STALL_SECONDS", "1", 1);
  const char *const failing[] = { "missing", "big", "small", "stall",
                                  "silent" };
  for (const char *behaviour : failing) {
    SCOPED_TRACE(behaviour);
    setURLs(behaviour, "ok");
    // The log keeps growing over the loop, so its old length marks where this round's requests
    // begin.
    std::string logBefore = TestFiles::readFileText(serverDir / "log.txt");
    TamrovexConfigInstallerGUI gui;
    gui.downloadROMs = true;
    // Starts as true so that the false expected below must come from the call.
    bool result = true;
    auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_EQ(unpackMessage(gui, romDir, result), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), notice());
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    // Well under the 60 seconds of SetUp(), so "stall" and "silent" pass only if the 1 second set
    // above is obeyed.
    EXPECT_LT(elapsed, 15.0);
    EXPECT_FALSE(result);
    expectAllROMsWritten();
    std::string logNow = TestFiles::readFileText(serverDir / "log.txt");
    // One request to each address in this order: the primary is not tried a second time.
    EXPECT_EQ(logNow.substr(logBefore.size()),
              path(behaviour) + "\n" + path("ok") + "\n");
  }
}

TEST_F(ROMDownload, BothServersFailing)
{
  setURLs("missing", "small");
  TamrovexConfigInstallerGUI gui;
  gui.downloadROMs = true;
  bool result = true;
  testing::internal::CaptureStderr();
  // the reason follows the address that was described alone
  std::string message = unpackMessage(gui, romDir, result);
  // Compared only up to "only ", because the byte count that follows depends on the size of the
  // small package.
  EXPECT_EQ(
      message.rfind("Error downloading " + server->url("small") + ": only ", 0),
      0U)
      << message;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), notice());
  EXPECT_TRUE(listTree(romDir).empty());
}

TEST_F(ROMDownload, CancelEndsTheDownloadWithoutFallback)
{
  // Cancel while data arrives ("slow") and while none does ("silent"): the
  // toolkit's timers run inside the transfer, and Cancel stops it
  const char *const behaviours[] = { "slow", "silent" };
  for (const char *behaviour : behaviours) {
    SCOPED_TRACE(behaviour);
    setURLs(behaviour, "ok");
    std::string logBefore = TestFiles::readFileText(serverDir / "log.txt");
    TamrovexConfigInstallerGUI gui;
    gui.downloadROMs = true;
    Fl::add_timeout(0.5, &pressCancel, &gui);
    bool result = true;
    auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_EQ(unpackMessage(gui, romDir, result), "Download cancelled");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    // "silent" would otherwise last until the 60 second stall time-out, so ending within 5 seconds
    // shows that Cancel did it.
    EXPECT_LT(elapsed, 5.0);
    // If the download ended before the timer fired, the timer would still hold the address of gui,
    // which is destroyed at the end of this round.
    Fl::remove_timeout(&pressCancel, &gui);
    EXPECT_TRUE(listTree(romDir).empty());
    EXPECT_STREQ(gui.mainWindow->label(),
                 "Install tamrovex configuration files");
    std::string logNow = TestFiles::readFileText(serverDir / "log.txt");
    // The fallback would have delivered, so its absence from the log shows that Cancel is not
    // treated as a failed server.
    EXPECT_EQ(logNow.substr(logBefore.size()), path(behaviour) + "\n");
  }
}

TEST_F(ROMDownload, PackageFileWinsAndNothingIsDoneWithoutEither)
{
  // Both addresses would work, so an empty request log at the end proves that no download was
  // tried.
  setURLs("ok", "ok");
  {
    TamrovexConfigInstallerGUI gui;
    double t = 0.5;
    EXPECT_FALSE(gui.unpackROMFiles(romDir, t));  // downloadROMs not set
    EXPECT_EQ(t, 0.5);
    EXPECT_TRUE(listTree(romDir).empty());
  }
  // A package lying in the ROM directory under this name is used in place of a download.
  ASSERT_TRUE(writeWholeFile(romDir + "tamrovex_roms-2.0.11.bin", package));
  TamrovexConfigInstallerGUI gui;
  gui.downloadROMs = true;
  double t = 1.0;
  // True is returned when a package file was unpacked; a download, or nothing to do, gives false.
  EXPECT_TRUE(gui.unpackROMFiles(romDir, t));
  expectAllROMsWritten();
  EXPECT_TRUE(server->requests().empty());
}
