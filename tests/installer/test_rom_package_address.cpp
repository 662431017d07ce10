// Placeholder download addresses (hosts in the reserved domain "invalid", the
// build's defaults) are never tried: which addresses count as placeholders,
// which attempts are left, and the download itself against a local HTTP
// server with one or both addresses placeholders.

#include "installer/ROMPackage.hpp"
#include "installer/ROMPackageAddress.hpp"

#include "InstallerTestSupport.hpp"
#include "RomPackageBuilder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>
#include "tests/support/TestFiles.hpp"

using namespace RomPackageTest;
using InstallerTest::listTree;
using InstallerTest::RomServer;
using InstallerTest::TempDir;

namespace {

  // Has a full path like a real address, so that only its host makes it a placeholder.
  const char *const placeholder = "http://rom-server.invalid/Emu/x.bin";

  // Sets both addresses for the length of a scope. The destructor clears them even when an ASSERT
  // leaves the test early. It removes the variables and does not bring back earlier values, so two
  // of these must not be nested: the end of the inner one would also clear the outer one's
  // addresses.
  struct AddressEnvironment {
    AddressEnvironment(const std::string& primary, const std::string& fallback)
    {
      setenv("TAMROVEX_ROM_URL", primary.c_str(), 1);
      setenv("TAMROVEX_ROM_FALLBACK_URL", fallback.c_str(), 1);
    }
    ~AddressEnvironment()
    {
      unsetenv("TAMROVEX_ROM_URL");
      unsetenv("TAMROVEX_ROM_FALLBACK_URL");
    }
  };

}  // namespace

TEST(ROMPackageAddress, PlaceholderHosts)
{
  // What decides is the last label of the host, whatever its case, with or without a final dot,
  // port or user name. "notinvalid" ends in the same letters but is another label, and "invalid"
  // as a first label or in the path or query does not count. An empty address is a placeholder
  // too.
  const std::pair<const char *, bool> cases[] = {
    { "", true },
    { "http://rom-server.invalid/Emu/tamrovex_roms-2.0.11.bin", true },
    { "https://fallback-server.invalid/letoltesek-downloads/egyeb-misc/"
      "?action=dlattach;attach=16928",
      true },
    { "http://invalid/x.bin", true },
    { "http://HOST.INVALID/x.bin", true },
    { "http://host.invalid./x.bin", true },
    { "http://host.invalid:8080/x.bin", true },
    { "http://user@host.invalid/x.bin", true },
    { "ftp://host.invalid?x", true },
    // reachable names, also ones that only look alike
    { "http://127.0.0.1:8000/ok/Emu/x.bin", false },
    { "http://example.org/x.bin", false },
    { "http://invalid.example.org/x.bin", false },
    { "http://notinvalid/x.bin", false },
    { "http://host.invalid.org/x.bin", false },
    { "http://example.org/host.invalid/x.bin", false },
    { "http://example.org/?mirror=host.invalid", false },
  };
  for (const auto& c : cases)
    EXPECT_EQ(Tamrovex::isPlaceholderURL(c.first), c.second) << c.first;
}

TEST(ROMPackageAddress, AttemptsLeaveOutPlaceholders)
{
  // Nothing connects to these addresses; the test only compares which strings are returned.
  const std::string a = "http://127.0.0.1:1/a";
  const std::string b = "https://127.0.0.1:2/b";
  struct Case {
    std::string primary, fallback, first, second;
  };
  // When the primary is a placeholder the fallback moves up to the first attempt and the second is
  // empty, so the same address is not tried twice.
  const Case cases[] = {
    { a, b, a, b },
    { placeholder, b, b, "" },
    { a, placeholder, a, "" },
    { placeholder, placeholder, "", "" },
  };
  for (const Case& c : cases) {
    // Ends with each round, so the variables are gone again when the build's settings are looked
    // at after the loop.
    AddressEnvironment env(c.primary, c.fallback);
    EXPECT_EQ(Tamrovex::romPackageDownloadURL(false), c.first) << c.primary;
    EXPECT_EQ(Tamrovex::romPackageDownloadURL(true), c.second) << c.fallback;
  }
  // without the variables: the build's settings, placeholders by default
  bool defaults =
      Tamrovex::isPlaceholderURL(Tamrovex::getROMPackageURL(false))
      && Tamrovex::isPlaceholderURL(Tamrovex::getROMPackageURL(true));
  // A build may be given real addresses, and then an empty first attempt would be wrong to expect.
  if (defaults) {
    EXPECT_EQ(Tamrovex::romPackageDownloadURL(false), "");
  }
  std::string message = Tamrovex::noROMPackageAddressMessage();
  EXPECT_NE(message.find("No download address is configured"),
            std::string::npos);
  EXPECT_NE(message.find(Tamrovex::romPackageFileName), std::string::npos);
}

namespace {

  // The front end of the download: notices noted, never cancels.
  class NotingFeedback : public Tamrovex::InstallerFeedback {
   public:
    // Each notice ends with a newline, so an empty string means that none was shown.
    void errorMessage(const char *msg) override
    {
      notices += std::string(msg) + "\n";
    }
    void downloadProgress(const char *) override
    {
    }
    void downloadEnded() override
    {
    }
    void keepAlive() override
    {
    }
    // With no cancelling, an attempt ends only by its own success or failure.
    bool isCancelRequested() override
    {
      return false;
    }
    std::string notices;
  };

  // Serves a package built from the cbios images on a local server and unpacks it into an empty
  // directory. A test sets the addresses first, then calls unpack and compares the message, the
  // notices and the requests.
  class PlaceholderDownload : public ::testing::Test {
   protected:
    void SetUp() override
    {
      unsetenv("DISPLAY");
      entries = cbiosEntries();
      ASSERT_GE(entries.size(), 8U) << "cbios ROM images missing";
      // The package must be in place before the server that hands it out is started. Its entries
      // are kept for comparing the unpacked files.
      ASSERT_TRUE(writeWholeFile(serverDir / "package.bin",
                                 encodeStoredStream(buildArchive(entries))));
      server.reset(
          new RomServer(serverDir / "package.bin", serverDir / "log.txt"));
      ASSERT_GT(server->port(), 0);
      // The directory has to exist beforehand, as images are not written into a missing one.
      ASSERT_EQ(mkdir((installDir / "roms").c_str(), 0755), 0);
      romDir = installDir / "roms/";
    }
    // The message of the failed unpacking ("" when it succeeded), the
    // notices shown (the fallback notice) and the requests the server saw.
    void unpack(std::string& message, std::string& notices,
                std::vector<std::string>& requests)
    {
      NotingFeedback feedback;
      double t = 1.0;
      // Cleared first because an empty message stands for success.
      message.clear();
      try {
        Tamrovex::unpackROMFiles(romDir, true, feedback, t);
      }
      catch (std::exception& e) {
        message = e.what();
      }
      notices = feedback.notices;
      // Read after the unpacking has ended, so the requests it made are included.
      requests = server->requests();
    }
    TempDir serverDir;
    TempDir installDir;
    std::string romDir;
    std::vector<Entry> entries;
    // Declared after the directories and therefore destroyed before them, so the server is gone
    // before its package and log file are removed.
    std::unique_ptr<RomServer> server;
  };

}  // namespace

TEST_F(PlaceholderDownload, NeitherAddressIsTriedAndTheMessageSaysSo)
{
  AddressEnvironment env(placeholder, "https://fallback-server.invalid/d?a=1");
  std::string message, notices;
  std::vector<std::string> requests;
  // The time is taken around the unpacking alone; the server was already started in SetUp.
  auto start = std::chrono::steady_clock::now();
  unpack(message, notices, requests);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  EXPECT_EQ(message, Tamrovex::noROMPackageAddressMessage());
  EXPECT_EQ(notices, "");
  EXPECT_LT(seconds, 1.0);  // no name was looked up
  // The message alone would not show a file left behind by an attempt.
  EXPECT_TRUE(listTree(romDir).empty());
}

// Each block has its own address settings, cleared at its end, while both share one server and one
// image directory.
TEST_F(PlaceholderDownload, OnlyTheAddressThatIsSetIsTried)
{
  {
    // the fallback alone, without the notice of a failed primary
    AddressEnvironment env(placeholder, server->url("ok"));
    std::string message, notices;
    std::vector<std::string> requests;
    unpack(message, notices, requests);
    EXPECT_EQ(message, "");
    EXPECT_EQ(notices, "");
    // A single request, with the path that belongs to the fallback, shows that the fallback was
    // the first and only attempt.
    EXPECT_EQ(requests,
              std::vector<std::string>{ "/ok/Emu/tamrovex_roms-2.0.11.bin" });
    for (const Entry& e : entries)
      EXPECT_EQ(TestFiles::readFileBytes(romDir + lowerCase(e.name)), e.data)
          << e.name;
  }
  {
    // a failing primary has no fallback to turn to
    AddressEnvironment env(server->url("missing"), placeholder);
    std::string message, notices;
    std::vector<std::string> requests;
    unpack(message, notices, requests);
    // The failure of the only address goes into the final message, with the address and the HTTP
    // status in it.
    EXPECT_EQ(message, "Error downloading " + server->url("missing")
                           + ": The requested URL returned error: 404 (HTTP "
                             "status 404)");
    // A notice would announce a switch to the fallback, and here there is none to switch to.
    EXPECT_EQ(notices, "");
    // the server's log also holds the request of the block before
    EXPECT_EQ(requests, (std::vector<std::string>{
                            "/ok/Emu/tamrovex_roms-2.0.11.bin",
                            "/missing/Emu/tamrovex_roms-2.0.11.bin" }));
  }
}
