/*
 * Tests how AtomicFile puts new contents in place of a file: open() a path, write through
 * getStream() or to getTempName(), then commit() or give up. Each test works in its own TempDir
 * and reads the results back from the file system: contents, permission bits, the type of the node
 * and often the exact directory listing, where a leftover temporary file would show up as an extra
 * name. Regular files must change only at commit(), links are followed to their target, and FIFOs
 * and devices are written in place.
 */
#include "common/AtomicFile.hpp"
#include "tests/support/Failures.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using TestFiles::TempDir;

using Tamrovex::AtomicFile;

using TestFailures::FileSizeLimit;

namespace {

  // The marker keeps an absent file apart from an empty one, which reads as an empty string.
  std::string readFile(const std::string& p)
  {
    return TestFiles::fileExists(p) ? TestFiles::readFileText(p) : "<missing>";
  }

  // A failed ASSERT_NE returns from this helper only: the failure is recorded, but the calling
  // test runs on.
  void writeFile(const std::string& p, const std::string& s)
  {
    FILE *f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
  }

  // Only "." and ".." are left out, so a temporary file with a hidden name is listed too. The set
  // makes the comparison independent of readdir's order. A directory that cannot be opened gives
  // the same empty set as an empty one.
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

  // The null or full device (minor number 3 or 7) for a test to write. Run
  // as root, a fault that replaced the node would replace the system's own,
  // so the test then makes a node of the same device in its directory;
  // empty when it cannot. Anyone else cannot replace the system's nodes.
  std::string testDevice(const TempDir& tmp, const char *name,
                         unsigned int minorNumber)
  {
    if (geteuid() != 0)
      return std::string("/dev/") + name;
    std::string p = tmp / name;
    if (mknod(p.c_str(), S_IFCHR | 0666, makedev(1, minorNumber)) != 0)
      return std::string();
    // Creating a node does not prove it is usable: on a file system mounted with nodev, mknod can
    // succeed while the open is refused.
    int fd = ::open(p.c_str(), O_WRONLY);
    if (fd < 0)
      return std::string();
    close(fd);
    return p;
  }

}  // namespace

TEST(AtomicFile, CreatesAndReplaces)
{
  TempDir tmp;
  std::string p = tmp / "out.cfg";
  {
    AtomicFile f;
    ASSERT_TRUE(f.open(p));
    std::fputs("first", f.getStream());
    EXPECT_EQ(readFile(p), "<missing>");  // nothing visible yet
    EXPECT_TRUE(f.commit());
    // commit() also ends the stream, so a pointer taken from getStream() earlier must not be used
    // after it.
    EXPECT_EQ(f.getStream(), nullptr);
  }
  EXPECT_EQ(readFile(p), "first");
  // Differs from the 0644 that a new file gets under the common umask 022, so the check below can
  // tell kept permissions from fresh ones.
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
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old permissions stay
  EXPECT_EQ(listDir(tmp.path()), std::set<std::string>{ "out.cfg" });
}

TEST(AtomicFile, FailedWriteKeepsOldFile)
{
  TempDir tmp;
  std::string p = tmp / "keep.cfg";
  writeFile(p, "old contents\n");
  {
    // The 100000 bytes written below far exceed the 4096 allowed. The result of fwrite is not
    // looked at, so commit() is the call that has to report the failure. The limit ends with this
    // block, after f is destroyed.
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
  }  // destroyed, not committed
  EXPECT_EQ(readFile(p), "old");
  {
    AtomicFile f;
    ASSERT_TRUE(f.open(p));
    std::fputs("new", f.getStream());
    // Gives up explicitly instead of through the destructor; a commit() that follows must fail and
    // leave the old file alone.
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
  // Each row pairs a path with the errno value that getError() must return after the refused
  // open(). A commit() after that must fail as well.
  const struct {
    std::string path;
    int err;
  } bad[] = {
    { tmp / "plain/file.cfg", ENOTDIR },   // directory part is a regular file
    { tmp / "missing/file.cfg", ENOENT },  // directory part does not exist
    { tmp / "sub", EISDIR },               // target is a directory
    { "", ENOENT },
  };
  for (const auto& c : bad) {
    AtomicFile f;
    EXPECT_FALSE(f.open(c.path)) << c.path;
    EXPECT_EQ(f.getError(), c.err) << c.path;
    EXPECT_EQ(f.getStream(), nullptr);
    EXPECT_FALSE(f.commit());
  }
  EXPECT_EQ(readFile(tmp / "plain"), "x");
  EXPECT_EQ(listDir(tmp.path()), (std::set<std::string>{ "plain", "sub" }));
  // With a directory as the target, no temporary file may be left inside it either.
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
  // lstat looks at the link itself; stat would follow it and report the regular file even if the
  // link had survived.
  ASSERT_EQ(lstat((tmp / "link.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(tmp / "real.cfg"), "new");
  EXPECT_EQ(listDir(tmp.path()),
            (std::set<std::string>{ "link.cfg", "real.cfg" }));
}

TEST(AtomicFile, LinksAreFollowedToTheirEnd)
{
  // A chain of links and a dangling link: the file at the end is created or
  // replaced, every link stays, and a replaced file keeps its mode.
  TempDir tmp;
  ASSERT_EQ(mkdir((tmp / "sub").c_str(), 0755), 0);
  writeFile(tmp / "sub/real", "old");
  ASSERT_EQ(chmod((tmp / "sub/real").c_str(), 0604), 0);
  ASSERT_EQ(symlink("sub/real", (tmp / "first").c_str()), 0);
  ASSERT_EQ(symlink("first", (tmp / "second").c_str()), 0);
  // A relative link target is resolved from the link's own directory, so "to-dangling" leads
  // through "sub/dangling" to "sub/new", not to "new" at the top.
  ASSERT_EQ(symlink("new", (tmp / "sub/dangling").c_str()), 0);
  ASSERT_EQ(symlink("sub/dangling", (tmp / "to-dangling").c_str()), 0);
  const struct {
    const char *link;
    const char *file;
  } cases[] = { { "second", "sub/real" }, { "to-dangling", "sub/new" } };
  for (const auto& c : cases) {
    AtomicFile f;
    ASSERT_TRUE(f.open(tmp / c.link)) << c.link;
    // Compares only the tail of the target name, for example the last 8 characters for "sub/real",
    // so the spelling of the leading directories does not matter.
    EXPECT_EQ(f.getTargetName().substr(f.getTargetName().length()
                                       - std::string(c.file).length()),
              c.file);
    // The link's own name serves as contents, which shows that the right file was written through
    // the right link.
    std::fputs(c.link, f.getStream());
    ASSERT_TRUE(f.commit()) << c.link;
    EXPECT_EQ(readFile(tmp / c.file), c.link);
  }
  struct stat st;
  for (const char *link :
       { "first", "second", "to-dangling", "sub/dangling" }) {
    ASSERT_EQ(lstat((tmp / link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  ASSERT_EQ(stat((tmp / "sub/real").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(listDir(tmp / "sub"),
            (std::set<std::string>{ "real", "dangling", "new" }));
}

TEST(AtomicFile, NewFileGetsTheUmask)
{
  TempDir tmp;
  // A new file's 0666 masked with 027 gives the 0640 expected below.
  mode_t old = umask(027);
  AtomicFile f;
  bool opened = f.open(tmp / "new");
  // The umask belongs to the whole process, so it is restored before an assertion can leave the
  // test. As commit() runs under the old mask, the mode has to follow the one in force during
  // open().
  umask(old);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(f.commit());
  struct stat st;
  ASSERT_EQ(stat((tmp / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(AtomicFile, WriterByNameFillsTheTemporaryFile)
{
  // A writer that opens its output itself writes getTempName(); commit()
  // places what it wrote, with the old file's mode.
  TempDir tmp;
  std::string p = tmp / "out";
  writeFile(p, "old");
  ASSERT_EQ(chmod(p.c_str(), 0600), 0);
  AtomicFile f;
  ASSERT_TRUE(f.open(p));
  ASSERT_FALSE(f.getTempName().empty());
  // Fills the temporary file through a second stream while f's own stream is open but unused, so f
  // has no buffered data to write over it.
  writeFile(f.getTempName(), "by name");
  EXPECT_EQ(readFile(p), "old");
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(readFile(p), "by name");
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(listDir(tmp.path()), std::set<std::string>{ "out" });
}

TEST(AtomicFile, KeepExistingNeverReplaces)
{
  TempDir tmp;
  writeFile(tmp / "plain", "keep");
  ASSERT_EQ(symlink("nowhere", (tmp / "dangling").c_str()), 0);
  ASSERT_EQ(mkdir((tmp / "dir").c_str(), 0755), 0);
  // The false argument forbids replacing. The name itself counts: a dangling link is refused
  // although its target does not exist, and a directory gives EEXIST here, not the EISDIR of a
  // replacing open().
  for (const char *name : { "plain", "dangling", "dir" }) {
    AtomicFile f;
    EXPECT_FALSE(f.open(tmp / name, false)) << name;
    EXPECT_EQ(f.getError(), EEXIST) << name;
  }
  const std::string devNull = testDevice(tmp, "null", 3);
  if (!devNull.empty()) {
    AtomicFile f;
    EXPECT_FALSE(f.open(devNull, false));
    EXPECT_EQ(f.getError(), EEXIST);
  }
  // A file that appears while the new one is written wins: commit fails
  // and leaves it alone.
  {
    AtomicFile f;
    ASSERT_TRUE(f.open(tmp / "race", false));
    std::fputs("mine", f.getStream());
    writeFile(tmp / "race", "theirs");
    EXPECT_FALSE(f.commit());
    EXPECT_EQ(f.getError(), EEXIST);
  }
  EXPECT_EQ(readFile(tmp / "race"), "theirs");
  // Without a rival it is created.
  {
    AtomicFile f;
    ASSERT_TRUE(f.open(tmp / "fresh", false));
    std::fputs("mine", f.getStream());
    EXPECT_TRUE(f.commit());
  }
  EXPECT_EQ(readFile(tmp / "fresh"), "mine");
  EXPECT_EQ(readFile(tmp / "plain"), "keep");
  std::set<std::string> expected{ "plain", "dangling", "dir", "race", "fresh" };
  // Only a node made inside the scratch directory adds a name to the listing; "/dev/null" does not
  // start with its path.
  if (devNull.find(tmp.path()) == 0)
    expected.insert("null");
  EXPECT_EQ(listDir(tmp.path()), expected);
}

TEST(AtomicFile, FifoIsWrittenDirectly)
{
  TempDir tmp;
  std::string p = tmp / "fifo";
  ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
  // The read end is open first (without waiting for a writer), so that the
  // writer does not wait either, and the few bytes fit in the pipe.
  int readEnd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(readEnd, 0);
  {
    AtomicFile f;
    EXPECT_TRUE(f.open(p));
    // An empty temporary name shows that the output goes straight to the target.
    EXPECT_TRUE(f.getTempName().empty());
    if (f.getStream())
      std::fputs("through the pipe", f.getStream());
    EXPECT_TRUE(f.commit());
  }
  std::string received;
  char buf[256];
  ssize_t n;
  // Ends at 0 once the pipe is drained and has no writer; were one still open, the non-blocking
  // read would return -1 and end the loop too.
  while ((n = read(readEnd, buf, sizeof(buf))) > 0)
    received.append(buf, size_t(n));
  close(readEnd);
  EXPECT_EQ(received, "through the pipe");
  struct stat st;
  ASSERT_EQ(lstat(p.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(listDir(tmp.path()), std::set<std::string>{ "fifo" });
}

TEST(AtomicFile, DeviceIsWrittenDirectly)
{
  TempDir tmp;
  const std::string devNull = testDevice(tmp, "null", 3);
  const std::string devFull = testDevice(tmp, "full", 7);
  if (devNull.empty() || devFull.empty())
    GTEST_SKIP() << "run as root without a device node of its own";
  {
    AtomicFile f;
    ASSERT_TRUE(f.open(devNull));
    EXPECT_TRUE(f.getTempName().empty());
    std::fputs("discarded", f.getStream());
    EXPECT_TRUE(f.commit());
  }
  {
    AtomicFile f;
    ASSERT_TRUE(f.open(devFull));
    std::fputs("no room", f.getStream());
    // The full device can be opened, but writing to it fails with ENOSPC. Such a short text
    // normally waits in the stream's buffer, so the error appears only when commit() flushes it.
    EXPECT_FALSE(f.commit());
    EXPECT_EQ(f.getError(), ENOSPC);
  }
  for (const std::string& p : { devNull, devFull }) {
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << p;  // still the device
  }
}
