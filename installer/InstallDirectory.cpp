/*
 * Makes the name of an installation directory absolute and creates the directory with a fixed set
 * of subdirectories. trimInstallDirectory and absoluteInstallDirectory work on the name and create
 * nothing; createInstallDirectoryTree takes its path as given and does the work on the disk. It
 * reports failures as messages in its result, beside a flag that tells whether the main directory
 * can be used.
 */
#include "installer/InstallDirectory.hpp"

#include "common/Helpers.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Tamrovex {

  namespace {

    // Worked through from the front, so "config" must stay before the directories inside it.
    const char *const installTreeDirectories[] = { "config",
                                                   "config/cpc",
                                                   "config/ep128brd",
                                                   "config/ep128esp",
                                                   "config/ep128hun",
                                                   "config/ep128uk",
                                                   "config/ep64",
                                                   "config/tvc",
                                                   "config/zx",
                                                   "demo",
                                                   "disk",
                                                   "files",
                                                   "roms",
                                                   "snapshot",
                                                   "tape" };

    std::string quoted(const std::string& path)
    {
      return "'" + path + "'";
    }

    // The message of a directory that could not be made (makeDirectory).
    std::string directoryFailure(const std::string& path, int err)
    {
      if (err == EEXIST)
        return quoted(path) + ": exists and is not a directory";
      return quoted(path) + ": cannot create directory: " + std::strerror(err);
    }

    // The directory and every missing parent, outermost first; on failure
    // false with the message naming the directory that failed.
    bool makeDirectoryWithParents(const std::string& path, std::string& failure)
    {
      std::string failed;
      int err = makeDirectories(path, 0755U, failed);
      if (err != 0)
        failure = directoryFailure(failed, err);
      return (err == 0);
    }

    // The working directory under the name the shell gave it, see
    // absoluteInstallDirectory(); empty when it cannot be found.
    std::string logicalWorkingDirectory()
    {
      // PWD keeps symbolic links as the user typed them, which getcwd() resolves, but it may be
      // out of date. It is used only if it is absolute, has no "." or ".." part and is the same
      // directory (device and inode) as ".". The added slash lets the search also find such a part
      // at the end, as in "/a/..".
      const char *pwd = std::getenv("PWD");
      if (pwd && pwd[0] == '/') {
        std::string s(pwd);
        std::string padded = s + "/";
        bool plain = (padded.find("/./") == std::string::npos
                      && padded.find("/../") == std::string::npos);
        struct stat a;
        struct stat b;
        if (plain && stat(pwd, &a) == 0 && stat(".", &b) == 0
            && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
          return s;
        }
      }
      std::vector<char> buf(4096);
      // ERANGE means that the buffer is too small: it doubles from 4096 up to 1048576 bytes. Other
      // errors, such as a deleted working directory, give up at once.
      while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() >= 1048576)
          return std::string();
        buf.resize(buf.size() * 2);
      }
      return std::string(buf.data());
    }

  }  // namespace

  std::string trimInstallDirectory(const std::string& dirName)
  {
    std::string s(dirName);
    // The length test keeps a lone "/": "//" becomes "/", and "/opt/x//" becomes "/opt/x".
    while (s.length() >= 2 && s[s.length() - 1] == '/')
      s.resize(s.length() - 1);
    return s;
  }

  std::string absoluteInstallDirectory(const std::string& dirName)
  {
    if (dirName.empty() || dirName[0] == '/')
      return dirName;
    // Without a working directory the name goes back still relative, so callers cannot count on a
    // leading "/".
    std::string base = logicalWorkingDirectory();
    if (base.empty())
      return dirName;
    std::string s(base);
    size_t pos = 0;
    // Joins the parts one by one, dropping empty ones and ".": "./a//b/" below "/home/u" gives
    // "/home/u/a/b". A ".." is kept, because after a symbolic link it need not lead back to the
    // part before it.
    while (pos <= dirName.length()) {
      size_t end = dirName.find('/', pos);
      if (end == std::string::npos)
        end = dirName.length();
      std::string part = dirName.substr(pos, end - pos);
      if (!part.empty() && part != ".") {
        if (s[s.length() - 1] != '/')
          s += '/';
        s += part;
      }
      pos = end + 1;
    }
    return s;
  }

  InstallDirectoryTree createInstallDirectoryTree(const std::string& dirName)
  {
    InstallDirectoryTree tree;
    // Stays false on both early returns, each with one message.
    tree.installDirectoryUsable = false;
    std::string failure;
    if (!makeDirectoryWithParents(dirName, failure)) {
      tree.failures.push_back(failure);
      return tree;
    }
    // access() tells a read-only file system apart also for root, to whom
    // permission bits do not apply
    if (access(dirName.c_str(), W_OK | X_OK) != 0) {
      tree.failures.push_back(quoted(dirName)
                              + ": cannot write into the installation "
                                "directory: "
                              + std::strerror(errno));
      return tree;
    }
    tree.installDirectoryUsable = true;
    // below a lone "/" the tree goes directly into the root
    std::string base = dirName;
    if (base.empty() || base[base.length() - 1] != '/')
      base += '/';
    // A failed subdirectory does not stop the loop or clear the flag, so the caller must look at
    // failures even when the directory is usable.
    for (const char *subDir : installTreeDirectories) {
      int err = makeDirectory(base + subDir, 0755U);
      if (err != 0)
        tree.failures.push_back(directoryFailure(base + subDir, err));
    }
    return tree;
  }

}  // namespace Tamrovex
