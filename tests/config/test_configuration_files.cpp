// The text (".cfg") and binary chunk forms of a configuration database, read
// back through the real dotconf parser and the real state file.
#include "config/ConfigurationDB.hpp"
#include "common/Exception.hpp"
#include "file/File.hpp"
#include "tests/support/TestFiles.hpp"
#include "tests/support/Failures.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <locale.h>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TAMROVEX_TEST_UNDER_LSAN
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMROVEX_TEST_UNDER_LSAN
#endif
#endif
#ifdef TAMROVEX_TEST_UNDER_LSAN
#include <sanitizer/lsan_interface.h>
#endif

using TestFiles::TempDir;

using namespace Tamrovex;

using TestFailures::FileSizeLimit;
using TestFailures::messageOf;

namespace {

  std::string readFile(const std::string& p)
  {
    return TestFiles::fileExists(p) ? TestFiles::readFileText(p) : "<missing>";
  }

  void writeFile(const std::string& p, const std::string& s)
  {
    FILE *f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
  }

  int countEntries(const std::string& dir)
  {
    int n = 0;
    DIR *d = opendir(dir.c_str());
    if (!d)
      return -1;
    while (struct dirent *e = readdir(d))
      n += (e->d_name[0] != '.'
            || (e->d_name[1] != '\0' && e->d_name[1] != '.'));
    closedir(d);
    return n;
  }

  std::string hex(const File::Buffer& b)
  {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.getDataSize(); i++) {
      s += digits[b.getData()[i] >> 4];
      s += digits[b.getData()[i] & 15];
    }
    return s;
  }

  // One variable of each class, as the loader tests use them.
  struct Settings {
    bool flag = false;
    int number = 0;
    unsigned int count = 0;
    double ratio = 0.0;
    std::string name = "unset";
    ConfigurationDB db;
    Settings()
    {
      db.createKey("vm.enableFlag", flag);
      db.createKey("vm.number", number);
      db.createKey("vm.count", count);
      db.createKey("sound.ratio", ratio);
      db.createKey("gui.name", name);
    }
  };

}  // namespace

namespace {

  // One variable of every class and the text form that they must give:
  // keys in byte order, each value format, string escapes.
  struct EveryFormat {
    bool bFalse = false, bTrue = true;
    int neg = -7;
    unsigned int umax = 4294967295U;
    double third = 1.0 / 3.0, big = 2147483647.999999, small = 0.07,
           tiny = 1e-5, half = -2.5;
    std::string empty, esc{ "a\tb\"c\\d e\x7f\x01\xe9\x1f", 13 };
    ConfigurationDB db;
    static const char *const text;
    EveryFormat()
    {
      db.createKey("b", bTrue);
      db.createKey("a", bFalse);
      db.createKey("B", neg);
      db.createKey("u", umax);
      db.createKey("f.third", third);
      db.createKey("f.big", big);
      db.createKey("f.small", small);
      db.createKey("f.tiny", tiny);
      db.createKey("f.neg", half);
      db.createKey("s.empty", empty);
      db.createKey("s.esc", esc);
    }
  };

  const char *const EveryFormat::text =
      "B\t-7\n"
      "a\tNo\n"
      "b\tYes\n"
      "f.big\t2.14748365e+09\n"
      "f.neg\t-2.5\n"
      "f.small\t0.07\n"
      "f.third\t0.333333333\n"
      "f.tiny\t1e-05\n"
      "s.empty\t\"\"\n"
      "s.esc\t\"a\\011b\\\"c\\\\d e\\177\\001\xe9\\037\"\n"
      "u\t4294967295\n"
      "\n";

  std::string streamText(ConfigurationDB& db, const std::locale& loc)
  {
    std::ostringstream out;
    out.imbue(loc);
    db.writeText(out);
    return out.str();
  }

  // Numbers with a decimal comma and digits grouped by full stops.
  struct CommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override
    {
      return ',';
    }
    char do_thousands_sep() const override
    {
      return '.';
    }
    std::string do_grouping() const override
    {
      return "\3";
    }
  };

  // Sets the whole C library into a locale with a decimal comma, made in
  // dir from a definition of its numbers alone, and returns its name; ""
  // when localedef cannot make one. LOCPATH is set to dir so that the C and
  // C++ libraries find it.
  std::string enterDecimalCommaLocale(const TempDir& dir)
  {
    writeFile(dir / "comma.def", "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                 "LC_NUMERIC\ndecimal_point \"<U002C>\"\n"
                                 "thousands_sep \"<U002E>\"\ngrouping 3;3\n"
                                 "END LC_NUMERIC\n");
    // -c: the categories left out are not an error.
    std::string cmd = "localedef -c -i '" + dir.path()
                      + "/comma.def' -f ANSI_X3.4-1968 '" + dir.path()
                      + "/xx_COMMA' >/dev/null 2>&1";
    (void) std::system(cmd.c_str());
    setenv("LOCPATH", dir.path().c_str(), 1);
    return (std::setlocale(LC_ALL, "xx_COMMA") ? "xx_COMMA" : "");
  }

  // Puts back the C and C++ locales and LOCPATH of the test program.
  struct ProgramLocaleScope {
    bool hadLocPath;
    std::string locPath;
    ProgramLocaleScope()
      : hadLocPath(std::getenv("LOCPATH") != nullptr),
        locPath(hadLocPath ? std::getenv("LOCPATH") : "")
    {
    }
    ~ProgramLocaleScope()
    {
      std::locale::global(std::locale::classic());
      std::setlocale(LC_ALL, "C");
      if (hadLocPath)
        setenv("LOCPATH", locPath.c_str(), 1);
      else
        unsetenv("LOCPATH");
    }
  };

  // The C++ locale of a name found through LOCPATH. glibc's newlocale()
  // keeps the search path that it builds from LOCPATH (a few bytes a call),
  // which is not ours to report.
  std::locale namedLocale(const std::string& name)
  {
#ifdef TAMROVEX_TEST_UNDER_LSAN
    __lsan::ScopedDisabler glibcKeepsItsPath;
#endif
    return std::locale(name.c_str());
  }

}  // namespace

TEST(ConfigurationTextFile, WritesKeysInByteOrderWithExactFormats)
{
  EveryFormat e;
  TempDir tmp;
  std::string p = tmp / "out.cfg";
  e.db.saveState(p.c_str(), false);
  EXPECT_EQ(readFile(p), EveryFormat::text);
}

TEST(ConfigurationTextFile, StreamFormIsTheFileWhateverTheStreamLocale)
{
  EveryFormat e;
  TempDir tmp;
  std::string p = tmp / "out.cfg";
  e.db.saveState(p.c_str(), false);
  std::locale comma(std::locale::classic(), new CommaNumbers);
  {
    std::ostringstream check;
    check.imbue(comma);
    check << 1234567 << ' ' << 0.5;
    ASSERT_EQ(check.str(), "1.234.567 0,5");  // the stream locale is in force
  }
  EXPECT_EQ(readFile(p), EveryFormat::text);
  EXPECT_EQ(streamText(e.db, std::locale::classic()), readFile(p));
  EXPECT_EQ(streamText(e.db, comma), readFile(p));
  ConfigurationDB none;
  EXPECT_EQ(streamText(none, comma), "\n");
  // A stream that fails reports it as a full disk.
  std::ostream broken(nullptr);
  EXPECT_EQ(messageOf([&] { e.db.writeText(broken); }),
            "error writing configuration file - is the disk full ?");
}

TEST(ConfigurationTextFile, DecimalCommaProgramLocaleChangesNoByte)
{
  TempDir tmp;
  ProgramLocaleScope scope;
  std::string name = enterDecimalCommaLocale(tmp);
  if (name.empty())
    GTEST_SKIP() << "localedef could not make a locale with a decimal comma";
  // The whole program in that locale: the C library's number formats and
  // parser, and the C++ default for new streams.
  std::locale::global(namedLocale(name));
  std::ostringstream check;
  check << 0.5;
  EXPECT_EQ(check.str(), "0,5");
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%.1f", 1.5);
  EXPECT_STREQ(buf, "1,5");
  {
    EveryFormat e;
    std::string p = tmp / "out.cfg";
    e.db.saveState(p.c_str(), false);
    EXPECT_EQ(readFile(p), EveryFormat::text);
    EXPECT_EQ(streamText(e.db, std::locale()), EveryFormat::text);
  }
  {
    // The reader takes the full stop back as well.
    Settings s;
    s.ratio = -2.5;
    std::string p = tmp / "settings.cfg";
    s.db.saveState(p.c_str(), false);
    EXPECT_EQ(readFile(p), "gui.name\t\"unset\"\nsound.ratio\t-2.5\n"
                           "vm.count\t0\nvm.enableFlag\tNo\nvm.number\t0\n\n");
    s.ratio = 0.0;
    s.db.loadState(p.c_str());
    EXPECT_EQ(s.ratio, -2.5);
  }
}

TEST(ConfigurationTextFile, EmptyDatabaseAndFileNames)
{
  TempDir tmp;
  ConfigurationDB db;
  std::string p = tmp / "empty.cfg";
  db.saveState(p.c_str());
  EXPECT_EQ(readFile(p), "\n");
  Settings s;
  s.number = 12;
  s.db.loadState(p.c_str());  // changes nothing
  EXPECT_EQ(s.number, 12);
  EXPECT_EQ(s.name, "unset");
  for (const char *bad : { static_cast<const char *>(nullptr), "" }) {
    EXPECT_EQ(messageOf([&] { db.saveState(bad, false); }),
              "invalid file name");
    EXPECT_EQ(messageOf([&] { db.loadState(bad, true); }), "invalid file name");
  }
}

TEST(ConfigurationTextFile, OpenAndWriteFailures)
{
  TempDir tmp;
  writeFile(tmp / "plain", "x");
  Settings s;
  const char *openError = "error opening configuration file";
  const char *writeError =
      "error writing configuration file - is the disk full ?";
  for (const std::string& p :
       { tmp / "plain/x.cfg", tmp / "missing/x.cfg", tmp.path() }) {
    EXPECT_EQ(messageOf([&] { s.db.saveState(p.c_str()); }), openError) << p;
  }
  s.number = 5;
  // A directory opens like a file but is none: loading it is no success.
  for (const std::string& p : { tmp / "missing.cfg", tmp.path() }) {
    EXPECT_EQ(messageOf([&] { s.db.loadState(p.c_str()); }), openError) << p;
  }
  EXPECT_EQ(s.number, 5);
  if (std::FILE *f = std::fopen("/dev/full", "w")) {
    std::fclose(f);
    EXPECT_EQ(messageOf([&] { s.db.saveState("/dev/full"); }), writeError);
  }
}

TEST(ConfigurationTextFile, FailedWriteLeavesTheOldFileIntact)
{
  TempDir tmp;
  std::string p = tmp / "keep.cfg";
  const std::string old = "vm.number\t1\n\n";
  writeFile(p, old);
  // A database whose text is far larger than the allowed file size.
  std::vector<int> values(2000, 123456789);
  ConfigurationDB db;
  for (size_t i = 0; i < values.size(); i++)
    db.createKey("vm.key" + std::to_string(i), values[i]);
  {
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok);
    EXPECT_EQ(messageOf([&] { db.saveState(p.c_str()); }),
              "error writing configuration file - is the disk full ?");
  }
  EXPECT_EQ(readFile(p), old);
  EXPECT_EQ(countEntries(tmp.path()), 1);  // no temporary file left
  // Without the limit the same database replaces the file.
  db.saveState(p.c_str());
  EXPECT_EQ(readFile(p).substr(0, 18), "vm.key0\t123456789\n");
  EXPECT_EQ(countEntries(tmp.path()), 1);
}

TEST(ConfigurationTextFile, HomeDirectory)
{
  TempDir tmp;
  const char *h = std::getenv("HOME");
  std::string oldHome = h ? h : "";
  setenv("HOME", tmp.path().c_str(), 1);
  {
    Settings a;
    a.number = 42;
    a.db.saveState("home.cfg", true);
    EXPECT_EQ(readFile(tmp / "Library/Application Support/tamrovex/home.cfg")
                  .substr(0, 13),
              "gui.name\t\"uns");
    Settings b;
    b.db.loadState("home.cfg", true);
    EXPECT_EQ(b.number, 42);
  }
  if (h)
    setenv("HOME", oldHome.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST(ConfigurationTextFile, RoundTrip)
{
  TempDir tmp;
  std::string p = tmp / "rt.cfg";
  Settings a;
  a.flag = true;
  a.number = -2147483647 - 1;
  a.count = 4000000000U;
  a.ratio = 1.0 / 3.0;
  a.name = "say \"hi\" C:\\dir\\ x";
  a.db.saveState(p.c_str());
  Settings b;
  b.db.loadState(p.c_str());
  EXPECT_TRUE(b.flag);
  EXPECT_EQ(b.number, a.number);
  EXPECT_EQ(b.count, a.count);
  EXPECT_EQ(b.ratio, 0.333333333);  // the text, not the value saved
  EXPECT_NE(b.ratio, a.ratio);
  EXPECT_EQ(b.name, a.name);
  a.flag = false;
  a.name = "tab\there";
  a.db.saveState(p.c_str());
  b.db.loadState(p.c_str());
  EXPECT_FALSE(b.flag);
  EXPECT_EQ(b.name, "tab011here");  // backslash only quotes the '0'
}

TEST(ConfigurationTextFile, DotconfLinesAsTheLoaderSeesThem)
{
  const struct {
    const char *text;
    bool flag;
    int number;
    std::string name;
  } cases[] = {
    // toggles: Y, y, 1 or "on" in any case are true, anything else false
    { "vm.enableFlag Yes\n", true, 0, "unset" },
    { "vm.enableFlag on\n", true, 0, "unset" },
    { "vm.enableFlag ON\n", true, 0, "unset" },
    { "vm.enableFlag 1\n", true, 0, "unset" },
    { "vm.enableFlag y\n", true, 0, "unset" },
    { "vm.enableFlag off\n", false, 0, "unset" },
    { "vm.enableFlag x\n", false, 0, "unset" },
    { "vm.enableFlag 0\n", false, 0, "unset" },
    { "vm.enableFlag No\n", false, 0, "unset" },
    // key names match without regard to case
    { "VM.NUMBER 0x10\n", false, 16, "unset" },
    { "Gui.Name 'single quoted'\n", false, 0, "single quoted" },
    // comments, quoting, escapes, continuation lines
    { "# comment\nvm.number 7 # trailing\n", false, 7, "unset" },
    { "gui.name \"a # b\"\n", false, 0, "a # b" },
    { "gui.name a\\ b\n", false, 0, "a b" },
    { "gui.name\n", false, 0, "" },  // no argument: empty string
    { "gui.name \"\"\n", false, 0, "" },
    { "vm.number \\\n 9\n", false, 9, "unset" },
    // unknown keys are skipped, the rest is read
    { "no.such.key 1\nvm.number 3\n", false, 3, "unset" },
  };
  TempDir tmp;
  std::string p = tmp / "in.cfg";
  for (const auto& c : cases) {
    writeFile(p, c.text);
    Settings s;
    if (std::string(c.text).rfind("vm.enableFlag", 0) == 0)
      s.flag = !c.flag;  // so that every toggle line shows
    testing::internal::CaptureStderr();
    std::string err = messageOf([&] { s.db.loadState(p.c_str()); });
    std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "") << c.text;
    EXPECT_EQ(s.flag, c.flag) << c.text;
    EXPECT_EQ(s.number, c.number) << c.text;
    EXPECT_EQ(s.name, c.name) << c.text;
    if (std::string(c.text).find("no.such") != std::string::npos) {
      EXPECT_NE(diagnostics.find("Unknown Config-Option: 'no.such.key'"),
                std::string::npos)
          << diagnostics;
      EXPECT_NE(diagnostics.find(":1:"), std::string::npos) << diagnostics;
    }
  }
}

TEST(ConfigurationTextFile, EnvironmentReferencesAreSubstituted)
{
  TempDir tmp;
  std::string p = tmp / "env.cfg";
  setenv("TAMROVEX_TEST_CFG_DIR", "/data/roms", 1);
  writeFile(p, "gui.name \"${TAMROVEX_TEST_CFG_DIR}/exos.rom\"\n");
  Settings s;
  s.db.loadState(p.c_str());
  EXPECT_EQ(s.name, "/data/roms/exos.rom");
  unsetenv("TAMROVEX_TEST_CFG_DIR");
}

TEST(ConfigurationTextFile, IncludeDirectiveReadsAnotherFile)
{
  TempDir tmp;
  writeFile(tmp / "part.cfg", "vm.number 21\n");
  writeFile(tmp / "main.cfg", "gui.name before\nInclude \"" + (tmp / "part.cfg")
                                  + "\"\nvm.count 3\n");
  Settings s;
  s.db.loadState((tmp / "main.cfg").c_str());
  EXPECT_EQ(s.name, "before");
  EXPECT_EQ(s.number, 21);
  EXPECT_EQ(s.count, 3U);
}

TEST(ConfigurationTextFile, BadLineStopsTheLoadAfterEarlierLines)
{
  const struct {
    const char *badLine;
  } cases[] = {
    { "vm.number 1 2\n" },  // two arguments
    { "vm.number\n" },      // none
    { "vm.number 12abc\n" }, { "vm.count -1\n" }, { "sound.ratio 1,5\n" },
    { "gui.name a b\n" },  // a string takes at most one
  };
  TempDir tmp;
  std::string p = tmp / "bad.cfg";
  for (const auto& c : cases) {
    writeFile(p, std::string("vm.enableFlag Yes\ngui.name first\n") + c.badLine
                     + "vm.number 99\ngui.name last\n");
    Settings s;
    s.number = 5;
    EXPECT_EQ(messageOf([&] { s.db.loadState(p.c_str()); }),
              "error reading configuration file")
        << c.badLine;
    EXPECT_TRUE(s.flag) << c.badLine;         // lines before it applied
    EXPECT_EQ(s.name, "first") << c.badLine;  // lines after it not read
    EXPECT_EQ(s.number, 5) << c.badLine;
  }
}

TEST(ConfigurationChunk, PayloadBytes)
{
  bool b = true;
  int i = -2;
  unsigned int u = 0x01020304U;
  double f = 1.5;
  std::string s = "ab";
  ConfigurationDB db;
  db.createKey("s", s);
  db.createKey("f", f);
  db.createKey("u", u);
  db.createKey("i", i);
  db.createKey("b", b);
  File::Buffer buf;
  db.saveState(buf);
  EXPECT_EQ(hex(buf),
            "00000001"
            "6200"
            "01"  // b: Boolean true
            "00000004"
            "6600"
            "0000000180000000"  // f: Float 1.5
            "00000002"
            "6900"
            "FFFFFFFE"  // i: Integer -2
            "00000005"
            "7300"
            "616200"  // s: String "ab"
            "00000003"
            "7500"
            "01020304");  // u: UnsignedInteger
  // Reading it back into a database with other values restores them.
  bool b2 = false;
  int i2 = 0;
  unsigned int u2 = 0;
  double f2 = 0;
  std::string s2;
  ConfigurationDB db2;
  db2.createKey("s", s2);
  db2.createKey("f", f2);
  db2.createKey("u", u2);
  db2.createKey("i", i2);
  db2.createKey("b", b2);
  db2.loadState(buf);
  EXPECT_TRUE(b2);
  EXPECT_EQ(i2, -2);
  EXPECT_EQ(u2, 0x01020304U);
  EXPECT_EQ(f2, 1.5);
  EXPECT_EQ(s2, "ab");
}

TEST(ConfigurationChunk, FloatPrecisionAndSaturation)
{
  double f = 1.0 / 3.0;
  ConfigurationDB db;
  db.createKey("f", f);
  File::Buffer buf;
  db.saveState(buf);
  EXPECT_EQ(hex(buf), "00000004"
                      "6600"
                      "00000000"
                      "55555555");
  f = 3e9;  // set behind the variable's back
  File::Buffer buf2;
  db.saveState(buf2);
  EXPECT_EQ(hex(buf2), "00000004"
                       "6600"
                       "7FFFFFFF"
                       "FFFFFFFF");
  double g = 0.0;
  ConfigurationDB db2;
  db2.createKey("f", g);
  db2.loadState(buf);
  EXPECT_EQ(g, 1431655765.0 / 4294967296.0);
}

TEST(ConfigurationChunk, SkippedRecordsAndErrors)
{
  // Builds a payload from records (type code, key, then the raw value).
  auto payload = [](const std::function<void(File::Buffer&)>& fill) {
    auto b = std::make_unique<File::Buffer>();
    fill(*b);
    return b;
  };
  Settings s;
  s.number = 1;
  s.count = 2;
  // Unknown key and a record whose type differs from the variable: read and
  // ignored; the records around them apply.
  auto good = payload([](File::Buffer& b) {
    b.writeUInt32(2);
    b.writeString("vm.number");
    b.writeInt32(10);
    b.writeUInt32(5);
    b.writeString("no.such");
    b.writeString("x");
    b.writeUInt32(2);
    b.writeString("vm.count");
    b.writeInt32(77);
    b.writeUInt32(2);
    b.writeString("VM.NUMBER");
    b.writeInt32(55);
    b.writeUInt32(1);
    b.writeString("vm.enableFlag");
    b.writeBoolean(true);
  });
  s.db.loadState(*good);
  EXPECT_EQ(s.number, 10);
  EXPECT_EQ(s.count, 2U);
  EXPECT_TRUE(s.flag);
  const struct {
    std::function<void(File::Buffer&)> fill;
    const char *error;
  } cases[] = {
    { [](File::Buffer& b) {
       b.writeUInt32(2);
       b.writeString("vm.number");
       b.writeInt32(20);
       b.writeUInt32(6);
       b.writeString("vm.number");
       b.writeInt32(30);
     },
      "unknown configuration variable type" },
    { [](File::Buffer& b) {
       b.writeUInt32(2);
       b.writeString("vm.number");
       b.writeInt32(20);
       b.writeUInt32(0);
       b.writeString("vm.number");
       b.writeInt32(30);
     },
      "unknown configuration variable type" },
    { [](File::Buffer& b) {
       b.writeUInt32(2);
       b.writeString("vm.number");
       b.writeInt32(20);
       b.writeUInt32(2);
       b.writeString("vm.number");
       b.writeUInt16(30);
     },
      "unexpected end of data chunk" },
    { [](File::Buffer& b) {
       b.writeUInt32(2);
       b.writeString("vm.number");
       b.writeInt32(20);
       b.writeUInt32(2);
       b.writeByte('v');
     },
      "unexpected end of data chunk while reading string" },
    { [](File::Buffer& b) {
       b.writeUInt32(2);
       b.writeString("vm.number");
       b.writeInt32(20);
       b.writeUInt16(2);
     },
      "unexpected end of data chunk" },
  };
  for (const auto& c : cases) {
    Settings t;
    auto b = payload(c.fill);
    EXPECT_EQ(messageOf([&] { t.db.loadState(*b); }), c.error)
        << "case " << (&c - cases);
    EXPECT_EQ(t.number, 20) << "case " << (&c - cases);  // first record kept
  }
}

TEST(ConfigurationChunk, EmptyDatabaseAndEmptyPayload)
{
  ConfigurationDB empty;
  File::Buffer buf;
  empty.saveState(buf);
  EXPECT_EQ(buf.getDataSize(), 0u);
  Settings s;
  s.number = 3;
  s.db.loadState(buf);
  EXPECT_EQ(s.number, 3);
}

TEST(ConfigurationChunk, ThroughAStateFile)
{
  TempDir tmp;
  std::string p = tmp / "cfg.dat";
  {
    Settings a;
    a.flag = true;
    a.number = 1234;
    a.count = 99;
    a.ratio = 0.25;
    a.name = "state";
    File f;
    a.db.saveState(f);
    f.writeFile(p.c_str(), false, false);
  }
  Settings b;
  File f(p.c_str(), false);
  b.db.registerChunkType(f);
  f.processAllChunks();
  EXPECT_TRUE(b.flag);
  EXPECT_EQ(b.number, 1234);
  EXPECT_EQ(b.count, 99U);
  EXPECT_EQ(b.ratio, 0.25);
  EXPECT_EQ(b.name, "state");
  ChunkType_ConfigDB handler(&b.db);
  EXPECT_EQ(uint32_t(handler.getChunkType()), 0x45508007U);
}

TEST(ConfigurationTextFile, ThrowingCallbackStopsTheLoad)
{
  // A change callback that throws, whether an Exception or anything else,
  // ends the load like a bad value.
  TempDir tmp;
  std::string p = tmp / "cb.cfg";
  writeFile(p, "vm.number 4\ngui.name after\n");
  void (*throwers[2])(void *, const std::string&, int) = {
    [](void *, const std::string&, int) { throw Exception("refused"); },
    [](void *, const std::string&, int) { throw 42; },
  };
  for (auto *fn : throwers) {
    Settings s;
    s.db["vm.number"].setCallback(fn, nullptr, false);
    EXPECT_EQ(messageOf([&] { s.db.loadState(p.c_str()); }),
              "error reading configuration file");
    EXPECT_EQ(s.number, 4);  // stored before the callback ran
    EXPECT_EQ(s.name, "unset");
  }
}
