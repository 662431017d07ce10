/*
 * Checks the string, path, home directory, random number and exception helpers, mostly by running
 * tables of inputs against expected results. The home directory tests share a fixture, because
 * HOME, the working directory and the umask belong to the whole process and would otherwise leak
 * from one test into the next. The random number tests compare the generator with an independent
 * calculation in 64-bit arithmetic.
 */
#include "common/Helpers.hpp"
#include "common/Exception.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using TestFiles::TempDir;

using namespace Tamrovex;

TEST(StripString, RemovesExactlySpaceTabCrLf)
{
  // The fields are std::string so that a case can contain a zero byte. That case passes its
  // length, 2, because construction from a plain literal would stop at the zero.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
    { "  \t abc \r\n", "abc" },
    { " \t\r\n \n", "" },
    { "", "" },
    { "a b", "a b" },
    { "\f abc", "\f abc" },  // form feed is not white space
    { "abc\v", "abc\v" },    // neither is vertical tab
    { std::string("\0x", 2), std::string("\0x", 2) },
    { " \t a \t b \n", "a \t b" },
    { "x", "x" },
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    stripString(s);
    EXPECT_EQ(s, c.out) << "input \"" << c.in << "\"";
  }
}

TEST(CaseConversion, AsciiLettersOnly)
{
  // The characters @ [ ` { sit directly before and after the two ASCII letter ranges and catch a
  // bound that is off by one. The bytes 0xE9 and 0xC9 are letters in Latin-1 but must pass through
  // unchanged.
  std::string s = "Caf\xE9 az-AZ[`{@\xC9";
  stringToUpperCase(s);
  EXPECT_EQ(s, "CAF\xE9 AZ-AZ[`{@\xC9");
  s = "Caf\xE9 az-AZ[`{@\xC9";
  stringToLowerCase(s);
  EXPECT_EQ(s, "caf\xE9 az-az[`{@\xC9");
}

TEST(SplitPath, LastSlashOrBackslash)
{
  // The separator stays with the directory part, so dir followed by base gives the path again. A
  // colon does not separate.
  const struct {
    const char *path, *dir, *base;
  } cases[] = {
    { "dir/sub\\file.tap", "dir/sub\\", "file.tap" },
    { "file.tap", "", "file.tap" },
    { "dir/", "dir/", "" },
    { "c:file", "", "c:file" },
    { "", "", "" },
    { "/", "/", "" },
    { "/a/b/c", "/a/b/", "c" },
    { "a\\b/c\\", "a\\b/c\\", "" },
  };
  for (const auto& c : cases) {
    // Both outputs start with junk, so a part that should be empty has to be cleared and not
    // merely left alone.
    std::string d = "junk", b = "junk";
    splitPath(c.path, d, b);
    EXPECT_EQ(d, c.dir) << c.path;
    EXPECT_EQ(b, c.base) << c.path;
  }
}

TEST(AddFileNameExtension, EveryRule)
{
  // Only a dot in the last path component can start an extension, and neither a leading dot nor
  // one right after another dot does. So "dir.d/game" and ".hidden" get ".tap", while "game."
  // needs just "tap" behind its dot.
  const struct {
    const char *in, *out;
  } cases[] = {
    { "game", "game.tap" },
    { "game.", "game.tap" },
    { "game.wav", "game.wav" },
    { "dir/", "dir/" },
    { "dir\\", "dir\\" },
    { "c:", "c:" },
    { "dir.d/game", "dir.d/game.tap" },
    { "dir.d\\game", "dir.d\\game.tap" },
    { "c:game", "c:game.tap" },
    { ".", "." },
    { "..", ".." },
    { "dir/.", "dir/." },
    { "c:.", "c:." },
    { ".hidden", ".hidden.tap" },
    { "dir/.hidden", "dir/.hidden.tap" },
    { "a..b", "a..b.tap" },
    { "a..", "a.." },  // dot after a dot, last: a directory
    { "x.y.", "x.y.tap" },
    { "/", "/" },
    { "g", "g.tap" },
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    addFileNameExtension(s, "tap");
    EXPECT_EQ(s, c.out) << "input \"" << c.in << "\"";
  }
  // The cast gives both list elements the type const char *; a bare nullptr beside "" would leave
  // the loop's list without a single type.
  for (const char *ext : { static_cast<const char *>(nullptr), "" }) {
    std::string s = "game";
    addFileNameExtension(s, ext);
    EXPECT_EQ(s, "game");
  }
  std::string empty;
  addFileNameExtension(empty, "tap");
  EXPECT_EQ(empty, "");
}

// Sets or unsets an environment variable and the working directory for one
// test, restoring both afterwards.
class HomeDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The text is copied into oldHome because a later setenv() may invalidate the pointer from
    // getenv().
    const char *h = std::getenv("HOME");
    hadHome = (h != nullptr);
    if (h)
      oldHome = h;
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof(buf)), nullptr);
    oldCwd = buf;
    // A fixed umask makes the expected directory modes independent of the caller's. Under 077, for
    // example, a directory made with 0750 would end up as 0700.
    oldMask = umask(022);
  }
  void TearDown() override
  {
    if (hadHome)
      setenv("HOME", oldHome.c_str(), 1);
    else
      unsetenv("HOME");
    EXPECT_EQ(chdir(oldCwd.c_str()), 0);
    umask(oldMask);
  }
  static bool isDirWithMode(const std::string& p, unsigned mode)
  {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
           && (st.st_mode & 0777) == mode;
  }
  // Tells an unset HOME from an empty one, which oldHome alone could not.
  bool hadHome = false;
  std::string oldHome;
  std::string oldCwd;
  mode_t oldMask = 0;
};

TEST_F(HomeDirectoryTest, CreatesTreeBelowHome)
{
  TempDir tmp;
  // This directory does not exist yet, so the call has to create the home itself too, with the
  // tighter mode 0700.
  std::string home = tmp / "user";
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(getTamrovexHomeDirectory(),
            home + "/Library/Application Support/tamrovex");
  EXPECT_TRUE(isDirWithMode(home, 0700));
  EXPECT_TRUE(isDirWithMode(home + "/Library", 0750));
  EXPECT_TRUE(isDirWithMode(home + "/Library/Application Support", 0750));
  EXPECT_TRUE(
      isDirWithMode(home + "/Library/Application Support/tamrovex", 0750));
  // A second call finds everything in place and gives the same answer.
  EXPECT_EQ(getTamrovexHomeDirectory(),
            home + "/Library/Application Support/tamrovex");
}

TEST_F(HomeDirectoryTest, TrailingSlashIsNotDoubled)
{
  // Same rule as HOME="/", without creating anything in the real root.
  TempDir tmp;
  setenv("HOME", (tmp.path() + "/").c_str(), 1);
  EXPECT_EQ(getTamrovexHomeDirectory(),
            tmp.path() + "/Library/Application Support/tamrovex");
}

TEST_F(HomeDirectoryTest, RootAsHome)
{
  // HOME="/" inside a child process whose root is a temporary directory, so
  // that nothing is created in the real root. Needs the right to chroot.
  TempDir tmp;
  // chroot() cannot simply be undone, so it happens in a child process and the parent keeps its
  // real root.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // chroot() leaves the working directory where it was, so chdir("/") is needed to move inside
    // the new root. Exit status 77 tells the parent to skip the test.
    if (chroot(tmp.path().c_str()) != 0 || chdir("/") != 0)
      _exit(77);
    setenv("HOME", "/", 1);
    struct stat st;
    bool ok =
        getTamrovexHomeDirectory() == "/Library/Application Support/tamrovex"
        && stat("/Library/Application Support/tamrovex", &st) == 0
        && S_ISDIR(st.st_mode);
    // A failed assertion in the child would not reach the parent's test result, so the verdict
    // travels as the exit status. _exit() also runs no destructors, which leaves tmp for the
    // parent to inspect.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "chroot is not permitted here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // What the child saw below "/" lies below tmp for the parent.
  EXPECT_TRUE(
      isDirWithMode(tmp / "Library/Application Support/tamrovex", 0750));
}

TEST_F(HomeDirectoryTest, UnsetOrEmptyHomeUsesCurrentDirectory)
{
  for (bool unset : { true, false }) {
    TempDir tmp;
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    if (unset)
      unsetenv("HOME");
    else
      setenv("HOME", "", 1);
    EXPECT_EQ(getTamrovexHomeDirectory(),
              "./Library/Application Support/tamrovex");
    EXPECT_TRUE(
        isDirWithMode(tmp / "Library/Application Support/tamrovex", 0750));
    // Steps out of the temporary directory before tmp ends with this pass of the loop.
    ASSERT_EQ(chdir(oldCwd.c_str()), 0);
  }
}

TEST_F(HomeDirectoryTest, UncreatableDirectoryStillGivesThePath)
{
  // HOME below a regular file: nothing can be made, the path comes back.
  TempDir tmp;
  std::string f = tmp / "plain";
  FILE *fp = std::fopen(f.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  std::fclose(fp);
  setenv("HOME", (f + "/home").c_str(), 1);
  EXPECT_EQ(getTamrovexHomeDirectory(),
            f + "/home/Library/Application Support/tamrovex");
}

TEST(RandomNumber, MatchesModularArithmetic)
{
  // Reference: the plain definition seed * 742938285 mod (2^31 - 1).
  auto reference = [](int64_t s) {
    // The product stays below 2^61, since the seed is under 2^31 and the factor under 2^30, so 64
    // bits hold it without overflow.
    return int64_t((uint64_t(s) * 742938285ULL) % 2147483647ULL);
  };
  for (int start : { 1, 2, 12345, 1073741824, 2147483646, 742938285 }) {
    int seed = start;
    int64_t ref = start;
    // The state is carried from step to step, so one wrong reduction spoils the rest of the
    // sequence. Zero cannot occur: the modulus is prime and divides neither the factor nor a
    // starting value.
    for (int i = 0; i < 1000; i++) {
      ref = reference(ref);
      int r = getRandomNumber(seed);
      ASSERT_EQ(r, ref) << "start " << start << " step " << i;
      ASSERT_EQ(seed, r);
      ASSERT_GE(r, 1);
      ASSERT_LE(r, 2147483646);
    }
  }
  int seed = 1;
  EXPECT_EQ(getRandomNumber(seed), 742938285);
}

TEST(RandomNumber, SetRandomSeed)
{
  // The expected state is already one generator step past the reduced value. For 4294967295, the
  // remainder modulo 2147483646 is 3, so the state is 3 * 742938285 mod 2147483647. A remainder of
  // 0 counts as 2147483646.
  const struct {
    unsigned int value;
    int state;
  } cases[] = {
    // 2147483646 * m mod p = p - m, since 2147483646 = -1 mod p
    { 0U, 2147483647 - 742938285 },
    { 2147483646U, 2147483647 - 742938285 },
    { 2147483647U, 742938285 },  // value mod 2147483646 = 1
    { 1U, 742938285 },
    { 4294967295U, int((3ULL * 742938285ULL) % 2147483647ULL) },
  };
  for (const auto& c : cases) {
    // A start value outside the generator's range shows that the result depends on the given value
    // alone.
    int seed = -5;
    setRandomSeed(seed, c.value);
    EXPECT_EQ(seed, c.state) << c.value;
  }
}

TEST(ExceptionType, MessageAndNull)
{
  EXPECT_STREQ(Exception("error reading file").what(), "error reading file");
  // A null message is replaced by a fixed text, so what() still returns a readable string.
  EXPECT_STREQ(Exception(nullptr).what(), "unknown error");
  try {
    throw Exception("x");
  }
  catch (std::exception& e) {
    EXPECT_STREQ(e.what(), "x");
  }
}
