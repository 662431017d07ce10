// ROM package: file reading, timed decompression, entry names and the
// archive checks, with packages built from the cbios ROM images.

#include "installer/ROMPackage.hpp"

#include "InstallerTestSupport.hpp"
#include "RomPackageBuilder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include "tests/support/TestFiles.hpp"
#include "tests/support/Failures.hpp"

using namespace RomPackageTest;
using InstallerTest::listTree;
using InstallerTest::TempDir;

using TestFailures::messageOf;

namespace {

  // The size field and the data length come from the same argument, so an entry announced as 12288
  // bytes also carries 12288 bytes. The fill value tells the images apart when the written files
  // are compared.
  Entry romEntry(const std::string& name, uint32_t size, uint8_t fill)
  {
    return Entry{ name, size, std::vector<uint8_t>(size, fill) };
  }

}  // namespace

// Only a leading dot is replaced, later ones stay. "../x" becomes "_._x": the first dot turns into
// an underscore, the second is kept, and the slash turns into an underscore.
TEST(ROMPackageNames, CleaningKeepsEveryNameInsideTheDirectory)
{
  // The raw name is a std::string because one case holds a zero byte in its middle, which a plain
  // C string would end at.
  struct Case {
    std::string raw;
    std::string expected;
  };
  const Case cases[] = {
    { "EXOS24UK.ROM", "exos24uk.rom" },
    { "../x", "_._x" },
    { "..", "_." },
    { ".hidden", "_hidden" },
    { "a/b\\c:d e", "a_b_c_d_e" },
    { "/etc/passwd", "_etc_passwd" },
    { "ep-plus+1.rom", "ep-plus+1.rom" },
    { std::string("r\x80\xff.rom"), "r__.rom" },
    { std::string("ab\0cd", 5), "ab" },
    // 28 letters without a terminator: all 28 are used, the 29th is not
    // part of the name field
    { "ABCDEFGHIJKLMNOPQRSTUVWXYZABxx", "abcdefghijklmnopqrstuvwxyzab" },
  };
  for (const Case& c : cases) {
    // The zero fill ends names shorter than 28 bytes. The 30-character name overwrites all of it
    // and so leaves no terminator.
    std::vector<uint8_t> field(28, 0);
    // For "ab\0cd" all 5 bytes are copied, so "cd" does stand in the field; the expected "ab"
    // shows that the name ends at the first zero.
    for (size_t i = 0; i < c.raw.size() && i < 28; i++)
      field[i] = uint8_t(c.raw[i]);
    EXPECT_EQ(Tamrovex::cleanROMFileName(field.data(), 28), c.expected)
        << "raw name: " << c.raw;
  }
  // A field of zeros gives no name at all, which must be an error and not an empty string.
  std::vector<uint8_t> empty(28, 0);
  EXPECT_EQ(messageOf([&] { Tamrovex::cleanROMFileName(empty.data(), 28); }),
            "invalid ROM file name");
}

TEST(ROMPackageArchive, UnpacksEveryImageByteForByte)
{
  TempDir tmp;
  std::string romDir = tmp.path() + "/";
  std::vector<Entry> entries = cbiosEntries();
  // Stops here when images are missing, as the entry added below would otherwise be nearly all
  // that is tested.
  ASSERT_GE(entries.size(), 4U) << "cbios ROM images missing";
  // a 28-character name without terminator is taken whole
  entries.push_back(romEntry("ABCDEFGHIJKLMNOPQRSTUVWXYZAB", 8192, 0x5A));
  Tamrovex::writeROMArchive(buildArchive(entries), romDir);
  std::set<std::string> written = listTree(tmp.path());
  // The counts differ if a stray file is left behind or if two entries end up under one name.
  EXPECT_EQ(written.size(), entries.size());
  for (const Entry& e : entries) {
    // Repeats just the cut to 28 characters and the lower case of the cleaning. An entry whose
    // name has characters that cleaning replaces would need its cleaned name here.
    std::string name = lowerCase(e.name.substr(0, 28));
    EXPECT_EQ(TestFiles::readFileBytes(romDir + name), e.data) << name;
  }
}

// Where a bad entry is tested, a good A.ROM stands before it. Code that wrote each image as it was
// checked would leave a.rom behind and fail the test.
TEST(ROMPackageArchive, BadArchivesAreRejectedBeforeAnyFileIsWritten)
{
  std::vector<Entry> tooMany;
  // The entries are valid in themselves, so only their number can be refused. Their images add up
  // to 129 * 8192 = 1056768 bytes, well below the 3 MiB limit on the archive.
  for (int i = 0; i < 129; i++)
    tooMany.push_back(romEntry("R" + std::to_string(i), 8192, 1));
  struct Case {
    const char *what;
    std::vector<uint8_t> archive;
    const char *message;
  };
  // The second argument of buildArchive sets the archive's length. Since 16383 bytes are already
  // refused for their size, the cases without entries or with a size of 0 ask for 16384 to reach
  // the check they are about. Of the image sizes, 12288 is one and a half times 8192, while 73728
  // is 9 * 8192 and shows that being a multiple is not enough.
  const Case cases[] = {
    { "129 entries", buildArchive(tooMany),
      "invalid number of files in packed ROM data" },
    { "no entries", buildArchive({}, 16384),
      "invalid number of files in packed ROM data" },
    { "size 12288 after a good entry",
      buildArchive({ romEntry("A.ROM", 8192, 1), romEntry("B.ROM", 12288, 2) }),
      "invalid ROM file size" },
    { "size 73728",
      buildArchive({ romEntry("A.ROM", 8192, 1), romEntry("B.ROM", 73728, 2) }),
      "invalid ROM file size" },
    { "size 0",
      buildArchive({ romEntry("A.ROM", 8192, 1), romEntry("B.ROM", 0, 2) },
                   16384),
      "invalid ROM file size" },
    { "empty name after a good entry",
      buildArchive({ romEntry("A.ROM", 8192, 1), romEntry("", 8192, 2) }),
      "invalid ROM file name" },
    { "archive of 16383 bytes",
      std::vector<uint8_t>(buildArchive({ romEntry("A.ROM", 8192, 1) }, 16383)),
      "invalid packed ROM data size" },
    { "archive over 3 MiB",
      buildArchive({ romEntry("A.ROM", 8192, 1) }, 3145729),
      "invalid packed ROM data size" },
  };
  for (const Case& c : cases) {
    // A new directory for each case, so that a leftover is blamed on the case that made it.
    TempDir tmp;
    EXPECT_EQ(messageOf([&] {
                Tamrovex::writeROMArchive(c.archive, tmp.path() + "/");
              }),
              c.message)
        << c.what;
    EXPECT_TRUE(listTree(tmp.path()).empty()) << c.what;
  }
}

TEST(ROMPackageArchive, AllImagesOrNoneAndOlderImagesStayOnFailure)
{
  std::vector<Entry> entries = { romEntry("A.ROM", 8192, 0x11),
                                 romEntry("B.ROM", 16384, 0x22),
                                 romEntry("C.ROM", 8192, 0x33) };
  std::vector<uint8_t> cut = buildArchive(entries);
  // The last image has 8192 bytes and loses 100 of them, while the images before it stay complete.
  cut.resize(cut.size() - 100);
  // As long as the A.ROM of the archive, so only the contents tell the older image from the new
  // one.
  const std::vector<uint8_t> older(8192, 0x99);
  struct Case {
    const char *what;
    std::vector<uint8_t> archive;
    const char *blockingDirectory;  // an entry's name taken by a directory
    std::string message;            // the path part is filled in below
  };
  const Case cases[] = {
    // the data of the last image ends early: found before anything is written
    { "data cut short", cut, nullptr, "unexpected end of packed ROM data" },
    // an image that cannot be written after others were
    { "b.rom is a directory", buildArchive(entries), "b.rom", "b.rom" },
    { "c.rom, the last, is a directory", buildArchive(entries), "c.rom",
      "c.rom" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    std::string romDir = tmp.path() + "/";
    ASSERT_TRUE(writeWholeFile(romDir + "a.rom", older));
    // The expected listing is put together by hand from what the test itself creates; a directory
    // is listed with a slash at its end.
    std::set<std::string> before = { "a.rom" };
    if (c.blockingDirectory) {
      // A directory under the image's name makes writing that image fail. With b.rom one image
      // comes before the failure and one after it, with c.rom both others come before it.
      ASSERT_EQ(mkdir((romDir + c.blockingDirectory).c_str(), 0755), 0);
      before.insert(std::string(c.blockingDirectory) + "/");
    }
    std::string expected =
        c.blockingDirectory
            ? "'" + romDir + c.message + "': error writing ROM file"
            : c.message;
    EXPECT_EQ(messageOf([&] { Tamrovex::writeROMArchive(c.archive, romDir); }),
              expected);
    // no image of this archive, no temporary file, the older image as it was
    EXPECT_EQ(listTree(tmp.path()), before);
    // The listing compares names only, so an a.rom that was replaced shows up just here.
    EXPECT_EQ(TestFiles::readFileBytes(romDir + "a.rom"), older);
  }
  // a missing directory
  TempDir tmp;
  // The message names a.rom because the first image is the first one that cannot be written.
  EXPECT_EQ(messageOf([&] {
              Tamrovex::writeROMArchive(buildArchive(entries),
                                        tmp.path() + "/none/");
            }),
            "'" + tmp.path() + "/none/a.rom': error writing ROM file");
}

TEST(ROMPackageArchive, ImagesReplaceOlderOnesAndALaterEntryOfTheSameNameWins)
{
  TempDir tmp;
  std::string romDir = tmp.path() + "/";
  ASSERT_TRUE(
      writeWholeFile(romDir + "a.rom", std::vector<uint8_t>(100, 0x99)));
  // chmod is not subject to the umask, so the older file has exactly this mode whatever the
  // environment of the test run.
  ASSERT_EQ(chmod((romDir + "a.rom").c_str(), 0640), 0);
  // "A.ROM" and "a.rom" both clean to a.rom. Their sizes and fill bytes differ, so the contents
  // show which one was kept.
  std::vector<Entry> entries = { romEntry("A.ROM", 8192, 0x11),
                                 romEntry("B.ROM", 8192, 0x22),
                                 romEntry("a.rom", 16384, 0x33) };
  Tamrovex::writeROMArchive(buildArchive(entries), romDir);
  EXPECT_EQ(listTree(tmp.path()), (std::set<std::string>{ "a.rom", "b.rom" }));
  EXPECT_EQ(TestFiles::readFileBytes(romDir + "a.rom"), entries[2].data);
  EXPECT_EQ(TestFiles::readFileBytes(romDir + "b.rom"), entries[1].data);
  struct stat st;
  ASSERT_EQ(stat((romDir + "a.rom").c_str(), &st), 0);
  // The mask drops the file type bits. The new image must have taken over the mode of the file it
  // replaced.
  EXPECT_EQ(st.st_mode & 0777, 0640U);
}

TEST(ROMPackageFile, SizeLimitAndMissingFile)
{
  TempDir tmp;
  std::vector<uint8_t> package;
  // A missing file is reported by the return value, while a file over the limit, further down, is
  // reported by an exception.
  EXPECT_FALSE(Tamrovex::readROMPackageFile(tmp / "none.bin", package));
  EXPECT_TRUE(package.empty());
  // Exactly 1 MiB is still accepted; the byte appended later makes it 1048577 and too large.
  std::vector<uint8_t> data(1048576);
  for (size_t i = 0; i < data.size(); i++)
    data[i] = uint8_t(i * 7 + 3);
  ASSERT_TRUE(writeWholeFile(tmp / "max.bin", data));
  EXPECT_TRUE(Tamrovex::readROMPackageFile(tmp / "max.bin", package));
  EXPECT_EQ(package, data);
  data.push_back(0);
  ASSERT_TRUE(writeWholeFile(tmp / "over.bin", data));
  EXPECT_EQ(messageOf([&] {
              Tamrovex::readROMPackageFile(tmp / "over.bin", package);
            }),
            "invalid compressed ROM data size");
}

TEST(ROMPackageDecompression, TimedLoopMeasuresTheShortestRun)
{
  std::vector<uint8_t> archive = buildArchive(cbiosEntries(65536));
  std::vector<uint8_t> package = encodeStoredStream(archive);
  std::vector<uint8_t> out;
  // The time is passed in and out and only ever lowered, so it must start above what a run can
  // take. Starting at 0 would leave it at 0.
  double decompressTime = 1.0;
  auto start = std::chrono::steady_clock::now();
  Tamrovex::decompressROMPackage(package, out, decompressTime);
  double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  // The package is unpacked many times into the same vector, which must hold the archive once and
  // not one copy after another.
  EXPECT_EQ(out, archive);
  EXPECT_GT(decompressTime, 0.0);
  // Far below the 0.35 s of the whole loop, so a total returned in place of a single run's time
  // would fail.
  EXPECT_LT(decompressTime, 0.1);
  // the loop repeats until 0.35 s have passed
  EXPECT_GE(elapsed, 0.35);
  // a caller's shorter time is kept
  double shorter = 1e-12;
  Tamrovex::decompressROMPackage(package, out, shorter);
  // An exact comparison is right here, since the value must be left untouched and not computed
  // again.
  EXPECT_EQ(shorter, 1e-12);
}

TEST(ROMPackageDecompression, Failures)
{
  std::vector<uint8_t> out;
  double t = 1.0;
  std::vector<uint8_t> good =
      encodeStoredStream(std::vector<uint8_t>(20000, 9));
  std::vector<uint8_t> corrupt = good;
  // One bit is flipped inside a stream that is otherwise good, so the error must come from
  // checking the data.
  corrupt[100] ^= 0x01;
  struct Case {
    const char *what;
    std::vector<uint8_t> package;
    const char *message;
  };
  const Case cases[] = {
    { "3 bytes", { 0x95, 0, 0 }, "invalid compressed ROM data size" },
    { "flipped bit", corrupt, "error in compressed data" },
    { "not a stream", std::vector<uint8_t>(5000, 0x41),
      "error in compressed data" },
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        messageOf([&] { Tamrovex::decompressROMPackage(c.package, out, t); }),
        c.message)
        << c.what;
  }
  // None of the failed runs may have stored a time.
  EXPECT_EQ(t, 1.0);
}

TEST(ROMPackageURL, SchemeAndHost)
{
  // The result ends before the first slash or question mark after the host, or at the end of the
  // address. A port belongs to it.
  const std::pair<const char *, const char *> cases[] = {
    { "http://rom-server.invalid/Emu/tamrovex_roms-2.0.11.bin",
      "http://rom-server.invalid" },
    { "https://h.invalid/letoltesek-downloads/egyeb-misc/"
      "?action=dlattach;attach=16928",
      "https://h.invalid" },
    { "http://127.0.0.1:8080/x", "http://127.0.0.1:8080" },
    { "https://h.invalid?q=1", "https://h.invalid" },
    { "http://h.invalid", "http://h.invalid" },
  };
  for (const auto& c : cases)
    EXPECT_EQ(Tamrovex::getURLSchemeAndHost(c.first), c.second);
}

TEST(ROMPackageURL, BuildSettingsKeepTheFixedPathsAndEnvironmentOverrides)
{
  // Settings from the environment of the test run would hide those of the build.
  unsetenv("TAMROVEX_ROM_URL");
  unsetenv("TAMROVEX_ROM_FALLBACK_URL");
  std::string primary = Tamrovex::getROMPackageURL(false);
  std::string fallback = Tamrovex::getROMPackageURL(true);
  EXPECT_EQ(primary.compare(0, 7, "http://"), 0) << primary;
  // Cutting off the scheme and host leaves the path, so the check holds for whichever host the
  // build is set to.
  EXPECT_EQ(primary.substr(Tamrovex::getURLSchemeAndHost(primary).size()),
            "/Emu/tamrovex_roms-2.0.11.bin");
  EXPECT_EQ(fallback.compare(0, 8, "https://"), 0) << fallback;
  EXPECT_EQ(fallback.substr(Tamrovex::getURLSchemeAndHost(fallback).size()),
            "/letoltesek-downloads/egyeb-misc/?action=dlattach;attach=16928");
  setenv("TAMROVEX_ROM_URL", "http://127.0.0.1:1/a", 1);
  // An empty variable counts as not set, so the build's fallback is expected again below.
  setenv("TAMROVEX_ROM_FALLBACK_URL", "", 1);
  EXPECT_EQ(Tamrovex::getROMPackageURL(false), "http://127.0.0.1:1/a");
  EXPECT_EQ(Tamrovex::getROMPackageURL(true), fallback);
  unsetenv("TAMROVEX_ROM_URL");
  unsetenv("TAMROVEX_ROM_FALLBACK_URL");
}
