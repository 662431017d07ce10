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

  // Tests downloadROMPackage() and the unpacking after it through a RecordingFeedback, which
  // stores messages and progress texts and can cancel or throw in a chosen attempt. SetUp() serves
  // a full and a too small package from one local server, and setURLs() selects the behaviour of
  // each address through its path. A test then checks the result or exception text, the recorded
  // calls and the requests that reached the server. newRequests() remembers its position between
  // calls, so a loop has to call it once per round to keep the rounds apart.
  class HeadlessDownload : public ::testing::Test {
   protected:
    void SetUp() override
    {
      // Long enough that the Cancel cases cannot end by the stall time-out; the test of failure
      // reasons sets 1 instead.
      setenv("TAMROVEX_DOWNLOAD_STALL_SECONDS", "60", 1);
      std::vector<Entry> entries = cbiosEntries();
      ASSERT_GE(entries.size(), 8U) << "cbios ROM images missing";
      package = encodeStoredStream(buildArchive(entries));
      ASSERT_GE(package.size(), Tamrovex::romPackageMinDownloadSize);
      ASSERT_TRUE(writeWholeFile(serverDir / "package.bin", package));
      std::vector<Entry> few(entries.begin(), entries.begin() + 3);
      std::vector<uint8_t> small = encodeStoredStream(buildArchive(few));
      // Kept because the error texts quote the exact number of bytes received.
      smallPackageSize = small.size();
      ASSERT_TRUE(writeWholeFile(serverDir / "package.bin.small", small));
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
      // The server's list only grows, so the new part starts at the old size. With two requests
      // per round, the second round sees four in all, skips two and returns the last two.
      std::vector<std::string> fresh(all.begin() + long(requestsSeen),
                                     all.end());
      requestsSeen = all.size();
      return fresh;
    }
    std::string path(const std::string& behaviour)
    {
      return "/" + behaviour + "/Emu/tamrovex_roms-2.0.11.bin";
    }
    // No line end here: the front end gets the bare message, while the window's tests see it on
    // standard error with a newline.
    std::string notice()
    {
      std::string host = "http://127.0.0.1:" + std::to_string(server->port());
      return "Error downloading from " + host + ", trying " + host + " instead";
    }
    TempDir serverDir;
    std::vector<uint8_t> package;
    size_t smallPackageSize = 0;
    std::unique_ptr<RomServer> server;
    size_t requestsSeen = 0;
  };

  // The byte counts of the progress texts; a text of another form fails.
  std::vector<unsigned long> progressCounts(const RecordingFeedback& fb)
  {
    std::vector<unsigned long> counts;
    for (const std::string& text : fb.progress) {
      unsigned long n = 0;
      // %7c does not skip white space, so it catches the newline and anything after it. It adds no
      // terminator either, which is why the array starts zeroed and has one byte more than the
      // seven that may be stored.
      char tail[8] = "";
      EXPECT_EQ(std::sscanf(text.c_str(), "Downloaded %lu bytes%7c", &n, tail),
                2)
          << text;
      EXPECT_STREQ(tail, "\n") << text;
      counts.push_back(n);
    }
    return counts;
  }

  // Returns the exception's text, or an empty string on success. The buffer belongs to the caller,
  // who can check what a failed download left in it.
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
  // The return value is the address that delivered the package, here the primary.
  EXPECT_EQ(Tamrovex::downloadROMPackage(buffer, fb), server->url("ok"));
  EXPECT_EQ(buffer, package);
  EXPECT_TRUE(fb.errors.empty());
  EXPECT_EQ(fb.endedCalls, 1);
  std::vector<unsigned long> counts = progressCounts(fb);
  ASSERT_GT(counts.size(), 1U);
  // Strictly rising counts mean that no progress text is sent twice for the same amount.
  for (size_t i = 1; i < counts.size(); i++)
    EXPECT_GT(counts[i], counts[i - 1]);
  EXPECT_EQ(counts.back(), package.size());
  // The front end must get a chance to react at least as often as it is shown progress.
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
    // Each attempt is closed with its own call, the failed one included.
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
  // One download that must fail. cancelInAttempt counts attempts from 1, and 0 means no Cancel;
  // attempts is the number of servers that must have been asked.
  struct Case {
    const char *name;
    const char *primary;
    const char *fallback;
    int cancelInAttempt;
    std::string message;
    bool notice;
    int attempts;
  };
  // When both servers fail, the exception gives the reason of the fallback, and the primary's
  // failure shows only in the notice. Cancel gives the same short text in either attempt, but a
  // notice is expected only if the primary had already failed.
  const Case cases[] = {
    { "both fail", "missing", "small", 0,
      "Error downloading " + server->url("small") + ": only "
          + std::to_string(smallPackageSize)
          + " bytes received, a ROM package has at least 100000 (HTTP status "
            "200)",
      true, 2 },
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
    EXPECT_EQ(fb.errors, c.notice ? std::vector<std::string>{ notice() }
                                  : std::vector<std::string>{});
    // A cancelled attempt is closed like any other.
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
  setURLs("ok", "ok");
  RecordingFeedback fb;
  // The exception thrown by the front end counts as a failure of the first attempt, so the
  // fallback is tried. Both addresses are the same, and only the two log entries tell the attempts
  // apart.
  fb.throwInAttempt = 1;
  std::vector<uint8_t> buffer;
  EXPECT_EQ(Tamrovex::downloadROMPackage(buffer, fb), server->url("ok"));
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
  EXPECT_EQ(listTree(romDir).size(), cbiosEntries().size());
  EXPECT_TRUE(fb.errors.empty());

  // a download that is no compressed stream
  TempDir badDir;
  // Exactly the minimum size, so the download itself succeeds and the fault shows up only in
  // decompression.
  std::vector<uint8_t> bad(Tamrovex::romPackageMinDownloadSize, 0x5A);
  ASSERT_TRUE(writeWholeFile(badDir / "package.bin", bad));
  RomServer badServer(badDir / "package.bin", badDir / "log.txt");
  ASSERT_GT(badServer.port(), 0);
  setenv("TAMROVEX_ROM_URL", badServer.url("ok").c_str(), 1);
  // The expected reason is taken from decompressROMPackage() on the same bytes, so this test does
  // not depend on its wording.
  std::string decompressFault;
  try {
    std::vector<uint8_t> archive;
    double unused = 1.0;
    Tamrovex::decompressROMPackage(bad, archive, unused);
  }
  catch (std::exception& e) {
    decompressFault = e.what();
  }
  ASSERT_FALSE(decompressFault.empty());
  TempDir otherInstall;
  try {
    // The fallback address still answers "missing". Had the bad package led to a second attempt,
    // the message would name that address and not this one.
    Tamrovex::unpackROMFiles(otherInstall / "", true, fb, t);
    ADD_FAILURE() << "no exception";
  }
  catch (std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "'" + badServer.url("ok") + "': " + decompressFault);
  }
  // Decompression fails before a ROM file is written.
  EXPECT_TRUE(listTree(otherInstall.path()).empty());
}

TEST(DownloadStallTimeout, TakenFromTheEnvironmentWithinItsRange)
{
  struct Case {
    const char *value;  // null: unset
    double seconds;
  };
  // Values from 0.25 to 3600 are taken as they are, fractions included. Zero, negative numbers,
  // 3601 and text that is not wholly a number ("2x" is not read as 2) give the default of 30.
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
  unsetenv("TAMROVEX_DOWNLOAD_STALL_SECONDS");
}

TEST_F(HeadlessDownload, TheLastFailureSaysWhyWithTheHTTPStatus)
{
  // the primary alone is tried: its message is the one shown
  setenv("TAMROVEX_DOWNLOAD_STALL_SECONDS", "1", 1);
  // The .invalid domain is reserved and does not resolve, so no real host can be reached through
  // this address.
  setenv("TAMROVEX_ROM_FALLBACK_URL", "http://rom-server.invalid/x.bin", 1);
  // The status is added whenever the server answered, even with 200, because a reply can start
  // well and still be too short, too long or stall. The "1 s" in the stall text is the time-out
  // set above.
  const struct {
    const char *behaviour;
    std::string reason;
  } cases[] = {
    { "missing", "The requested URL returned error: 404 (HTTP status 404)" },
    { "small", "only " + std::to_string(smallPackageSize)
                   + " bytes received, a ROM package has at least 100000 "
                     "(HTTP status 200)" },
    { "big", "more data than a ROM package holds (HTTP status 200)" },
    { "stall", "no data arrived for 1 s (HTTP status 200)" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    setenv("TAMROVEX_ROM_URL", server->url(c.behaviour).c_str(), 1);
    RecordingFeedback fb;
    std::vector<uint8_t> buffer;
    EXPECT_EQ(downloadMessage(buffer, fb), "Error downloading "
                                               + server->url(c.behaviour) + ": "
                                               + c.reason);
    // No notice, since no second server is announced.
    EXPECT_TRUE(fb.errors.empty());
  }
  // no server: libcurl's reason, and no status
  setenv("TAMROVEX_ROM_URL", "http://127.0.0.1:9/none", 1);
  RecordingFeedback fb;
  std::vector<uint8_t> buffer;
  std::string message = downloadMessage(buffer, fb);
  // Only the beginning is compared, because libcurl puts the elapsed milliseconds in the middle of
  // its text; the end is searched for separately.
  EXPECT_EQ(message.rfind("Error downloading http://127.0.0.1:9/none: Failed "
                          "to connect to 127.0.0.1 port 9",
                          0),
            0U)
      << message;
  EXPECT_NE(message.find("Couldn't connect to server"), std::string::npos)
      << message;
  // No reply came, so there is no status to report.
  EXPECT_EQ(message.find("HTTP status"), std::string::npos) << message;
}

TEST_F(HeadlessDownload, RedirectsAreFollowedFiveTimesOverHTTPAndHTTPSOnly)
{
  setenv("TAMROVEX_ROM_FALLBACK_URL", "http://rom-server.invalid/x.bin", 1);
  // each of the five redirect statuses once, to a path on the same server
  std::vector<std::string> hops;
  // Gives redirect/5/ok down to redirect/1/ok; with the final "ok" that makes six requests for
  // five redirects.
  for (int n = 5; n >= 1; n--)
    hops.push_back(path("redirect/" + std::to_string(n) + "/ok"));
  hops.push_back(path("ok"));
  setenv("TAMROVEX_ROM_URL", server->url("redirect/5/ok").c_str(), 1);
  {
    RecordingFeedback fb;
    std::vector<uint8_t> buffer;
    // The configured address is returned, not the one where the redirects ended.
    EXPECT_EQ(Tamrovex::downloadROMPackage(buffer, fb),
              server->url("redirect/5/ok"));
    EXPECT_EQ(buffer, package);
    EXPECT_EQ(fb.endedCalls, 1);
    EXPECT_EQ(newRequests(), hops);
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
  const struct {
    std::string behaviour;
    std::string reason;
    // Requests that reach the server before the refusal. For redirect/6 these are the paths 6 down
    // to 1: the reply to the last is the sixth redirect, which is refused, so "ok" is never asked
    // for and the message names redirect/1/ok.
    size_t requests;
  } refused[] = {
    { "redirect/6/ok",
      "more than 5 redirects (HTTP status 302) after redirect to " + base
          + path("redirect/1/ok"),
      6 },
    { "redirect-to/file%3A%2F%2F%2Fetc%2Fpasswd",
      "redirect to 'file:///etc/passwd/Emu/tamrovex_roms-2.0.11.bin' "
      "refused: only HTTP and HTTPS are followed (HTTP status 302)",
      1 },
    // (libcurl gives the address with its scheme in lower case)
    { "redirect-to/FTP%3A%2F%2F127.0.0.1%3A9%2Fx",
      "redirect to 'ftp://127.0.0.1:9/x/Emu/tamrovex_roms-2.0.11.bin' "
      "refused: only HTTP and HTTPS are followed (HTTP status 302)",
      1 },
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.behaviour);
    setenv("TAMROVEX_ROM_URL", server->url(c.behaviour).c_str(), 1);
    RecordingFeedback fb;
    std::vector<uint8_t> buffer;
    EXPECT_EQ(downloadMessage(buffer, fb), "Error downloading "
                                               + server->url(c.behaviour) + ": "
                                               + c.reason);
    // A refused scheme costs one request, as the target itself is not opened.
    EXPECT_EQ(newRequests().size(), c.requests);
  }
}

TEST(DownloadRedirects, HTTPSNeverLeadsToHTTP)
{
  // Schemes are compared without regard to case and as a whole, so "HtTpS" is followed and "httpx"
  // is not. A target without a scheme is refused too. Going from HTTP to HTTPS is allowed, but not
  // the way back, even on the same host.
  const struct {
    const char *from;
    const char *to;
    bool followed;
  } cases[] = {
    { "http://a/x", "http://b/y", true },
    { "http://a/x", "https://b/y", true },
    { "https://a/x", "https://b/y", true },
    { "HTTPS://a/x", "HtTpS://b/y", true },
    { "https://a/x", "http://b/y", false },
    { "https://a/x", "HTTP://b/y", false },
    { "hTTps://a/x", "http://a/x", false },
    { "http://a/x", "ftp://b/y", false },
    { "http://a/x", "file:///etc/passwd", false },
    { "http://a/x", "httpx://b/y", false },
    { "http://a/x", "b/y", false },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    // An empty string means the redirect may be followed; otherwise it holds the reason for the
    // error message.
    std::string refusal = Tamrovex::downloadRedirectRefusal(c.from, c.to);
    EXPECT_EQ(refusal.empty(), c.followed) << refusal;
  }
  // The reason quotes the target only, not the address that sent the redirect.
  EXPECT_EQ(Tamrovex::downloadRedirectRefusal("https://a/x", "http://b/y"),
            "redirect from HTTPS to HTTP refused ('http://b/y')");
}
