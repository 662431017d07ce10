#include "common/AtomicFile.hpp"
#include "FileSizeLimit.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using Tamrovex::AtomicFile;

namespace {

  std::string readFile(const std::string& p)
  {
    std::string s;
    FILE *f = std::fopen(p.c_str(), "rb");
    if (!f)
      return "<missing>";
    int c;
    while ((c = std::fgetc(f)) != EOF)
      s += char(c);
    std::fclose(f);
    return s;
  }

  void writeFile(const std::string& p, const std::string& s)
  {
    FILE *f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
  }

  std::set<std::string> listDir(const std::string& p)
  {
    std::set<std::string> names;
    DIR *d = opendir(p.c_str());
    if (!d)
      return names;
    while (struct dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..")
        names.insert(n);
    }
    closedir(d);
    return names;
  }

}       // namespace

TEST(AtomicFile, CreatesAndReplaces)
{
  TempDir tmp;
  std::string p = tmp / "out.cfg";
  {
    AtomicFile f;
    ASSERT_TRUE(f.open(p));
    std::fputs("first", f.getStream());
    EXPECT_EQ(readFile(p), "<missing>");        // nothing visible yet
    EXPECT_TRUE(f.commit());
    EXPECT_EQ(f.getStream(), nullptr);
  }
  EXPECT_EQ(readFile(p), "first");
  ASSERT_EQ(chmod(p.c_str(), 0640), 0);
  {
    AtomicFile f;
    ASSERT_TRUE(f.open(p));
    std::fputs("second", f.getStream());
    EXPECT_TRUE(f.commit());
  }
  EXPECT_EQ(readFile(p), "second");
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);          // the old permissions stay
  EXPECT_EQ(listDir(tmp.path()), std::set<std::string>{ "out.cfg" });
}

TEST(AtomicFile, FailedWriteKeepsOldFile)
{
  TempDir tmp;
  std::string p = tmp / "keep.cfg";
  writeFile(p, "old contents\n");
  {
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok);
    AtomicFile f;
    ASSERT_TRUE(f.open(p));
    std::string big(100000, 'x');
    std::fwrite(big.data(), 1, big.size(), f.getStream());
    EXPECT_FALSE(f.commit());
  }
  EXPECT_EQ(readFile(p), "old contents\n");
  EXPECT_EQ(listDir(tmp.path()), std::set<std::string>{ "keep.cfg" });
}

TEST(AtomicFile, DiscardedWriteKeepsOldFile)
{
  TempDir tmp;
  std::string p = tmp / "keep.cfg";
  writeFile(p, "old");
  {
    AtomicFile f;
    ASSERT_TRUE(f.open(p));
    std::fputs("new", f.getStream());
  }                                             // destroyed, not committed
  EXPECT_EQ(readFile(p), "old");
  {
    AtomicFile f;
    ASSERT_TRUE(f.open(p));
    std::fputs("new", f.getStream());
    f.discard();
    EXPECT_FALSE(f.commit());
  }
  EXPECT_EQ(readFile(p), "old");
  EXPECT_EQ(listDir(tmp.path()), std::set<std::string>{ "keep.cfg" });
}

TEST(AtomicFile, OpenFailures)
{
  TempDir tmp;
  writeFile(tmp / "plain", "x");
  ASSERT_EQ(mkdir((tmp / "sub").c_str(), 0755), 0);
  const std::string bad[] = {
    tmp / "plain/file.cfg",             // directory part is a regular file
    tmp / "missing/file.cfg",           // directory part does not exist
    tmp / "sub",                        // target is a directory
    "",
  };
  for (const auto& p : bad) {
    AtomicFile f;
    EXPECT_FALSE(f.open(p)) << p;
    EXPECT_EQ(f.getStream(), nullptr);
    EXPECT_FALSE(f.commit());
  }
  EXPECT_EQ(readFile(tmp / "plain"), "x");
  EXPECT_EQ(listDir(tmp.path()), (std::set<std::string>{ "plain", "sub" }));
  EXPECT_TRUE(listDir(tmp / "sub").empty());
}

TEST(AtomicFile, LinkIsFollowed)
{
  TempDir tmp;
  writeFile(tmp / "real.cfg", "old");
  ASSERT_EQ(symlink("real.cfg", (tmp / "link.cfg").c_str()), 0);
  AtomicFile f;
  ASSERT_TRUE(f.open(tmp / "link.cfg"));
  std::fputs("new", f.getStream());
  ASSERT_TRUE(f.commit());
  struct stat st;
  ASSERT_EQ(lstat((tmp / "link.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(tmp / "real.cfg"), "new");
  EXPECT_EQ(listDir(tmp.path()),
            (std::set<std::string>{ "link.cfg", "real.cfg" }));
}

TEST(AtomicFile, DeviceIsWrittenDirectly)
{
  {
    AtomicFile f;
    ASSERT_TRUE(f.open("/dev/null"));
    std::fputs("discarded", f.getStream());
    EXPECT_TRUE(f.commit());
  }
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));             // still the device
  if (access("/dev/full", W_OK) == 0) {
    AtomicFile f;
    ASSERT_TRUE(f.open("/dev/full"));
    std::fputs("no room", f.getStream());
    EXPECT_FALSE(f.commit());
  }
}
