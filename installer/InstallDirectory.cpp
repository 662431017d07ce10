/*
 * Turns an installation directory name into a trimmed, absolute one and creates the fixed tree
 * below it. The public functions share no state, so the caller chains them: a name should be
 * trimmed before the tree is created, and made absolute if it has to outlive a change of working
 * directory. Failures travel upwards as text: makeDirectory() words the message,
 * makeDirectoryWithParents() stops at the first one, and createInstallDirectoryTree() collects
 * them for the caller.
 */
#include "installer/InstallDirectory.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Tamrovex {

  namespace {

    // Parents stand before their children because makeDirectory() creates a single level: with
    // "config/cpc" ahead of "config", mkdir() would fail in a new installation.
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

    // Creates one directory; an existing directory (also through a link)
    // is fine. On failure returns false with the message naming the path.
    bool makeDirectory(const std::string& path, std::string& failure)
    {
      // Creating first and asking questions afterwards means that a directory made by another
      // process in the meantime is still accepted.
      if (mkdir(path.c_str(), 0755) == 0)
        return true;
      // Saved at once, since the stat() below may overwrite errno before the message is built.
      int err = errno;
      struct stat st;
      if (err == EEXIST) {
        // stat() follows links, so a link to a directory passes, while a dangling link fails here
        // and is reported as not being a directory.
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
          return true;
        failure = quoted(path) + ": exists and is not a directory";
        return false;
      }
      failure =
          quoted(path) + ": cannot create directory: " + std::strerror(err);
      return false;
    }

    // The directory and every missing parent, outermost first.
    bool makeDirectoryWithParents(const std::string& path, std::string& failure)
    {
      // The search starts at pos + 1, which skips a leading "/": for "/a/b" the loop creates "/a"
      // and the final call creates "/a/b".
      size_t pos = 0;
      while ((pos = path.find('/', pos + 1)) != std::string::npos) {
        if (path[pos - 1] == '/')
          continue;  // "a//b": the empty part is no directory
        if (!makeDirectory(path.substr(0, pos), failure))
          return false;
      }
      return makeDirectory(path, failure);
    }

    // The working directory under the name the shell gave it, see
    // absoluteInstallDirectory(); empty when it cannot be found.
    std::string logicalWorkingDirectory()
    {
      const char *pwd = std::getenv("PWD");
      if (pwd && pwd[0] == '/') {
        std::string s(pwd);
        // The extra "/" lets the same two searches find a "." or ".." at the very end: "/a/.."
        // becomes "/a/../".
        std::string padded = s + "/";
        bool plain = (padded.find("/./") == std::string::npos
                      && padded.find("/../") == std::string::npos);
        struct stat a;
        struct stat b;
        // $PWD is only text from the environment and may be stale; equal device and inode numbers
        // prove that it names the current directory.
        if (plain && stat(pwd, &a) == 0 && stat(".", &b) == 0
            && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
          return s;
        }
      }
      // The buffer doubles from 4096 while getcwd() finds it too small, up to 1048576 bytes; any
      // other error gives up at once.
      std::vector<char> buf(4096);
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
    while (s.length() >= 2 && s[s.length() - 1] == '/')
      s.resize(s.length() - 1);
    return s;
  }

  std::string absoluteInstallDirectory(const std::string& dirName)
  {
    if (dirName.empty() || dirName[0] == '/')
      return dirName;
    std::string base = logicalWorkingDirectory();
    if (base.empty())
      return dirName;
    std::string s(base);
    size_t pos = 0;
    // The "<=" is harmless, as the last part sets pos to length + 1. With the base "/w", "./a//b"
    // splits into ".", "a", "" and "b" and gives "/w/a/b".
    while (pos <= dirName.length()) {
      size_t end = dirName.find('/', pos);
      if (end == std::string::npos)
        end = dirName.length();
      std::string part = dirName.substr(pos, end - pos);
      if (!part.empty() && part != ".") {
        // A base of "/" already ends in the separator, so "a" gives "/a" and not "//a".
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
    // The structure has no constructor, so the flag is indeterminate until set here; both early
    // returns rely on it being false.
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
    for (const char *subDir : installTreeDirectories) {
      // Each failure is recorded separately, so a plain file named "config" yields nine messages:
      // its own and one for each of the eight directories below it.
      if (!makeDirectory(base + subDir, failure))
        tree.failures.push_back(failure);
    }
    return tree;
  }

}  // namespace Tamrovex
