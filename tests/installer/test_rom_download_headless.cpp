// The ROM package download of the installer's work, without any window or
// toolkit: libcurl against the local HTTP server, with a front end that
// records what it is told and presses Cancel when the test says so.

#include "installer/ROMDownload.hpp"
#include "installer/ROMPackage.hpp"

#include "InstallerTestSupport.hpp"
#include "RecordingFeedback.hpp"
#include "RomPackageBuilder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

using namespace RomPackageTest;
using InstallerTest::listTree;
using InstallerTest::RecordingFeedback;
using InstallerTest::RomServer;
using InstallerTest::TempDir;

namespace {

  // Exercises the download routine directly, with a recording front end in place of a window. The
  // fixture serves packages from a local server and sets the addresses through the environment;
  // the tests then match the returned address or exception text and the received bytes against the
  // errors, progress texts and end calls recorded by the front end. Requests are read as the
  // difference since the last look, which lets one server serve a whole table of cases. The last
  // fixture test goes on through decompression to the files on disk, and a separate test covers
  // the reading of the stall time-out.
  class HeadlessDownload : public ::testing::Test {
   protected:
    void SetUp() override
    {
      setenv("TAMROVEX_DOWNLOAD_STALL_SECONDS", "60", 1);
      std::vector<Entry> entries = cbiosEntries();
      ASSERT_GE(entries.size(), 8U) << "cbios ROM images missing";
      package = encodeStoredStream(buildArchive(entries));
      ASSERT_GE(package.size(), Tamrovex::romPackageMinDownloadSize);
      ASSERT_TRUE(writeWholeFile(serverDir / "package.bin", package));
      // A package of three images, for the "small" behaviour, which has to be refused.
      std::vector<Entry> few(entries.begin(), entries.begin() + 3);
      ASSERT_TRUE(writeWholeFile(serverDir / "package.bin.small",
                                 encodeStoredStream(buildArchive(few))));
      server.reset(
          new RomServer(serverDir / "package.bin", serverDir / "log.txt"));
      ASSERT_GT(server->port(), 0);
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
    // The requests the server has seen since the last call.
    std::vector<std::string> newRequests()
    {
      std::vector<std::string> all = server->requests();
      std::vector<std::string> fresh(all.begin() + long(requestsSeen),
                                     all.end());
      // The log only grows, so its length is the place to go on from. If one pass made two
      // requests, the next call starts at index 2. Every call moves this mark, even when its
      // result is not looked at.
      requestsSeen = all.size();
      return fresh;
    }
    std::string path(const std::string& behaviour)
    {
      return "/" + behaviour + "/Emu/tamrovex_roms-2.0.11.bin";
    }
    // Has no newline at the end, since the front end receives the bare message; on standard error
    // the window's version ends with one.
    std::string notice()
    {
      std::string host = "http://127.0.0.1:" + std::to_string(server->port());
      return "Error downloading from " + host + ", trying " + host + " instead";
    }
    TempDir serverDir;
    std::vector<uint8_t> package;
    std::unique_ptr<RomServer> server;
    size_t requestsSeen = 0;
  };

  // The byte counts of the progress texts; a text of another form fails.
  std::vector<unsigned long> progressCounts(const RecordingFeedback& fb)
  {
    std::vector<unsigned long> counts;
    for (const std::string& text : fb.progress) {
      unsigned long n = 0;
      // Zero-filled and one longer than the seven characters read, because %7c adds no terminator.
      char tail[8] = "";
      // %c does not skip white space, so the newline itself lands in tail: "Downloaded 4096
      // bytes\n" gives n = 4096 and tail = "\n". Two conversions have to succeed.
      EXPECT_EQ(std::sscanf(text.c_str(), "Downloaded %lu bytes%7c", &n, tail),
                2)
          << text;
      EXPECT_STREQ(tail, "\n") << text;
      counts.push_back(n);
    }
    return counts;
  }

  // Gives the exception's text, or "" when the download succeeded; the address that delivered is
  // dropped.
  std::string downloadMessage(std::vector<uint8_t>& buffer,
                              RecordingFeedback& fb)
  {
    try {
      Tamrovex::downloadROMPackage(buffer, fb);
    }
    catch (std::exception& e) {
      return e.what();
    }
    return "";
  }

}  // namespace

TEST_F(HeadlessDownload, PrimaryDeliversAndTheProgressCountsEveryByte)
{
  setURLs("ok", "missing");
  RecordingFeedback fb;
  std::vector<uint8_t> buffer;
  // The return value is the address that delivered the package, which later serves to name it in
  // error messages.
  EXPECT_EQ(Tamrovex::downloadROMPackage(buffer, fb), server->url("ok"));
  EXPECT_EQ(buffer, package);
  EXPECT_TRUE(fb.errors.empty());
  // The end is reported once for an attempt, so a fallback makes it two.
  EXPECT_EQ(fb.endedCalls, 1);
  std::vector<unsigned long> counts = progressCounts(fb);
  // At least two counts are needed, or the loop below would compare nothing.
  ASSERT_GT(counts.size(), 1U);
  for (size_t i = 1; i < counts.size(); i++)
    EXPECT_GT(counts[i], counts[i - 1]);
  EXPECT_EQ(counts.back(), package.size());
  // The front end is kept alive at least as often as progress is reported.
  EXPECT_GE(size_t(fb.keepAliveCalls), counts.size());
  EXPECT_EQ(newRequests(), std::vector<std::string>{ path("ok") });
}

TEST_F(HeadlessDownload, AFailedPrimaryFallsBackAfterOneNotice)
{
  // (the stall time-out, which takes a second at the least, is left to the
  // window's download tests)
  const char *const failing[] = { "missing", "big", "small" };
  for (const char *behaviour : failing) {
    SCOPED_TRACE(behaviour);
    setURLs(behaviour, "ok");
    RecordingFeedback fb;
    std::vector<uint8_t> buffer;
    EXPECT_EQ(Tamrovex::downloadROMPackage(buffer, fb), server->url("ok"));
    EXPECT_EQ(buffer, package);
    EXPECT_EQ(fb.errors, std::vector<std::string>{ notice() });
    EXPECT_EQ(fb.endedCalls, 2);
    // a package that grows too big is given up before it is counted
    for (unsigned long n : progressCounts(fb))
      EXPECT_LE(n, Tamrovex::romPackageMaxSize);
    EXPECT_EQ(newRequests(),
              (std::vector<std::string>{ path(behaviour), path("ok") }));
  }
}

TEST_F(HeadlessDownload, FailuresThatEndTheDownload)
{
  // cancelInAttempt counts attempts from 1, and 0 means no Cancel. attempts is both the number of
  // requests and the number of times the end is reported.
  struct Case {
    const char *name;
    const char *primary;
    const char *fallback;
    int cancelInAttempt;
    std::string message;
    bool notice;
    int attempts;
  };
  const Case cases[] = {
    { "both fail", "missing", "small", 0,
      "Error downloading " + server->url("small"), true, 2 },
    { "Cancel while data arrives", "slow", "ok", 1, "Download cancelled", false,
      1 },
    { "Cancel while nothing arrives", "silent", "ok", 1, "Download cancelled",
      false, 1 },
    { "Cancel during the fallback", "missing", "slow", 2, "Download cancelled",
      true, 2 },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setURLs(c.primary, c.fallback);
    RecordingFeedback fb;
    fb.cancelInAttempt = c.cancelInAttempt;
    std::vector<uint8_t> buffer;
    EXPECT_EQ(downloadMessage(buffer, fb), c.message);
    // The notice belongs to the change to the fallback: absent when Cancel hits the first attempt,
    // present when it hits the second.
    EXPECT_EQ(fb.errors, c.notice ? std::vector<std::string>{ notice() }
                                  : std::vector<std::string>{});
    EXPECT_EQ(fb.endedCalls, c.attempts);
    std::vector<std::string> expected{ path(c.primary) };
    if (c.attempts == 2)
      expected.push_back(path(c.fallback));
    EXPECT_EQ(newRequests(), expected);
    // Cancel drops what had arrived
    if (c.cancelInAttempt != 0) {
      EXPECT_TRUE(buffer.empty());
    }
  }
}

TEST_F(HeadlessDownload, AFrontEndThatFailsFailsOnlyItsAttempt)
{
  // Both addresses work, so the exception thrown by the front end is the one cause for the first
  // attempt to fail.
  setURLs("ok", "ok");
  RecordingFeedback fb;
  fb.throwInAttempt = 1;
  std::vector<uint8_t> buffer;
  EXPECT_EQ(Tamrovex::downloadROMPackage(buffer, fb), server->url("ok"));
  // Equal to one package: bytes received before the exception must not remain in front of those of
  // the second attempt.
  EXPECT_EQ(buffer, package);
  EXPECT_EQ(fb.errors, std::vector<std::string>{ notice() });
  EXPECT_EQ(newRequests(),
            (std::vector<std::string>{ path("ok"), path("ok") }));
}

TEST_F(HeadlessDownload, ADownloadedPackageIsUnpackedAndItsFaultsNameTheAddress)
{
  TempDir installDir;
  std::string romDir = installDir / "";
  setURLs("ok", "missing");
  RecordingFeedback fb;
  double t = 1.0;
  EXPECT_FALSE(Tamrovex::unpackROMFiles(romDir, true, fb, t));
  EXPECT_LT(t, 1.0);
  // As many files as images, so neither the package nor a temporary file is left behind.
  EXPECT_EQ(listTree(romDir).size(), cbiosEntries().size());
  EXPECT_TRUE(fb.errors.empty());

  // a download that is no compressed stream
  TempDir badDir;
  // Exactly the smallest accepted download: it passes the size check, and the fault appears in the
  // decompression.
  std::vector<uint8_t> bad(Tamrovex::romPackageMinDownloadSize, 0x5A);
  ASSERT_TRUE(writeWholeFile(badDir / "package.bin", bad));
  RomServer badServer(badDir / "package.bin", badDir / "log.txt");
  ASSERT_GT(badServer.port(), 0);
  // The fallback still points to "missing" on the first server. The expected message names this
  // primary, because a package that arrived but cannot be unpacked does not lead to the fallback.
  setenv("TAMROVEX_ROM_URL", badServer.url("ok").c_str(), 1);
  std::string decompressFault;
  try {
    std::vector<uint8_t> archive;
    double unused = 1.0;
    // The expected text comes from the decompressor itself, so this test does not depend on its
    // wording.
    Tamrovex::decompressROMPackage(bad, archive, unused);
  }
  catch (std::exception& e) {
    decompressFault = e.what();
  }
  // Without a text here the comparison below would hold for a message that gives no reason.
  ASSERT_FALSE(decompressFault.empty());
  TempDir otherInstall;
  try {
    Tamrovex::unpackROMFiles(otherInstall / "", true, fb, t);
    ADD_FAILURE() << "no exception";
  }
  catch (std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "'" + badServer.url("ok") + "': " + decompressFault);
  }
  EXPECT_TRUE(listTree(otherInstall.path()).empty());
}

TEST(DownloadStallTimeout, TakenFromTheEnvironmentWithinItsRange)
{
  struct Case {
    const char *value;  // null: unset
    double seconds;
  };
  // Values above 0 and up to 3600 are taken, fractions included; others give the default of 30.
  // "3601" is not cut to 3600, and "2x" is refused as a whole and not read as 2.
  const Case cases[] = {
    { nullptr, 30.0 },  { "", 30.0 },     { "1", 1.0 },  { "0.25", 0.25 },
    { "3600", 3600.0 }, { "3601", 30.0 }, { "0", 30.0 }, { "-1", 30.0 },
    { "2x", 30.0 },     { "x", 30.0 },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      setenv("TAMROVEX_DOWNLOAD_STALL_SECONDS", c.value, 1);
    else
      unsetenv("TAMROVEX_DOWNLOAD_STALL_SECONDS");
    EXPECT_EQ(Tamrovex::getDownloadStallTimeoutSeconds(), c.seconds);
  }
  // There is no fixture here to clear the variable after the last case.
  unsetenv("TAMROVEX_DOWNLOAD_STALL_SECONDS");
}
