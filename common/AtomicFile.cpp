#include "common/AtomicFile.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Tamrovex {

  // Longest target name part kept in the temporary file's name, so that the
  // added dot and suffix stay within the usual 255-byte limit of a name.
  static const size_t maxTempBaseLength = 200;
  // Names tried before giving up on finding a free temporary name.
  static const int maxTempNameTries = 100;
  // Links followed before a chain is taken as a loop.
  static const int maxLinkDepth = 40;

  // The name a dangling link points to, its relative parts taken from the
  // link's own directory; the name itself when it is no link. A chain is
  // followed to its end.
  static std::string followDanglingLinks(const std::string& name)
  {
    std::string cur(name);
    for (int depth = 0; depth < maxLinkDepth; depth++) {
      struct stat st;
      if (lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        break;
      char buf[PATH_MAX];
      ssize_t n = readlink(cur.c_str(), buf, sizeof(buf));
      if (n <= 0 || size_t(n) >= sizeof(buf))
        break;
      std::string to(buf, size_t(n));
      size_t slash = cur.rfind('/');
      if (to[0] != '/' && slash != std::string::npos)
        to = cur.substr(0, slash + 1) + to;
      cur = to;
    }
    return cur;
  }

  // Six characters that differ between calls and processes (a splitmix64
  // step over the time, the process id and a counter); the exclusive create
  // decides whether the name is free.
  static std::string tempSuffix()
  {
    static uint64_t counter = 0U;
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    uint64_t x = (uint64_t(t.tv_sec) << 30) ^ uint64_t(t.tv_nsec)
                 ^ (uint64_t(getpid()) << 40)
                 ^ (++counter * 0x9E3779B97F4A7C15ULL);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x = x ^ (x >> 31);
    static const char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 6; i++) {
      s += digits[x % 62U];
      x = x / 62U;
    }
    return s;
  }

  AtomicFile::AtomicFile()
    : stream(nullptr),
      mayReplace(true),
      lastError(0)
  {
  }

  AtomicFile::~AtomicFile()
  {
    discard();
  }

  bool AtomicFile::fail_(int err)
  {
    lastError = err;
    return false;
  }

  bool AtomicFile::open(const std::string& fileName, bool replace)
  {
    discard();
    lastError = 0;
    mayReplace = replace;
    targetName = fileName;
    if (fileName.empty())
      return fail_(ENOENT);
    struct stat st;
    bool hasName = (lstat(fileName.c_str(), &st) == 0);
    bool isLink = (hasName && S_ISLNK(st.st_mode));
    if (!replace && hasName)
      return fail_(EEXIST);
    bool targetExists = (stat(fileName.c_str(), &st) == 0);
    if (!targetExists && errno != ENOENT)
      return fail_(errno);  // such as a directory part that is a file
    if (targetExists) {
      if (S_ISDIR(st.st_mode))
        return fail_(EISDIR);
      if (access(fileName.c_str(), W_OK) != 0)
        return fail_(errno);
      if (isLink && S_ISREG(st.st_mode)) {
        // Replace the file that the link names, in its own directory.
        char *p = realpath(fileName.c_str(), nullptr);
        if (p) {
          targetName = p;
          std::free(p);
        }
        else {
          st.st_mode = S_IFCHR;  // not to be found: written in place below
        }
      }
      if (!S_ISREG(st.st_mode)) {
        // A device or a FIFO cannot be replaced: write it directly. The
        // name as given is opened, so a link to one (such as /dev/stdout)
        // reaches it as the system resolves it.
        targetName = fileName;
        stream = std::fopen(fileName.c_str(), "w");
        return (stream != nullptr || fail_(errno));
      }
    }
    else if (isLink) {
      targetName = followDanglingLinks(fileName);
    }
    size_t n = targetName.rfind('/');
    std::string dirPart;
    std::string basePart(targetName);
    if (n != std::string::npos) {
      dirPart.assign(targetName, 0, n + 1);
      basePart.assign(targetName, n + 1, std::string::npos);
    }
    if (!openTemp_(dirPart, basePart))
      return false;
    if (targetExists) {
      int fd = fileno(stream);
      mode_t mode = st.st_mode & 07777;
      // Replacing another user's file: keep its owner where we may. Where
      // we may not, the new file is ours, and the set-id bits, which would
      // then run as us, are not copied.
      if (st.st_uid != geteuid() || st.st_gid != getegid()) {
        if (fchown(fd, st.st_uid, st.st_gid) != 0)
          mode &= ~mode_t(S_ISUID | S_ISGID);
      }
      (void) fchmod(fd, mode);
    }
    return true;
  }

  // Creates the temporary file with an exclusive open, so that the system
  // applies the umask (and default permissions of the directory) to 0666
  // as for any new file.
  bool AtomicFile::openTemp_(const std::string& dirPart,
                             const std::string& basePart)
  {
    std::string base(basePart, 0, maxTempBaseLength);
    for (int i = 0; i < maxTempNameTries; i++) {
      std::string tmp = dirPart + "." + base + ".tmp-" + tempSuffix();
      int fd =
          ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST)
          continue;
        return fail_(errno);
      }
      stream = fdopen(fd, "w");
      if (!stream) {
        int err = errno;
        close(fd);
        (void) unlink(tmp.c_str());
        return fail_(err);
      }
      tempName = tmp;
      return true;
    }
    return fail_(EEXIST);
  }

  bool AtomicFile::commit()
  {
    if (!stream)
      return fail_(0);
    int err = 0;
    bool ok = (std::fflush(stream) == 0);
    if (!ok)
      err = errno;
    ok = ok && !std::ferror(stream);
    if (std::fclose(stream) != 0) {
      if (ok)
        err = errno;
      ok = false;
    }
    stream = nullptr;
    if (tempName.empty())
      return (ok || fail_(err));  // written directly
    if (ok && !mayReplace) {
      // A hard link never replaces an existing name.
      if (link(tempName.c_str(), targetName.c_str()) == 0) {
        (void) unlink(tempName.c_str());
        tempName.clear();
        return true;
      }
      err = errno;
      bool noHardLinks = (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP
                          || err == EMLINK || err == ENOSYS);
      struct stat st;
      if (!noHardLinks || lstat(targetName.c_str(), &st) == 0) {
        ok = false;
        if (noHardLinks)
          err = EEXIST;
      }
    }
    if (ok && std::rename(tempName.c_str(), targetName.c_str()) != 0) {
      err = errno;
      ok = false;
    }
    if (!ok)
      (void) unlink(tempName.c_str());
    tempName.clear();
    return (ok || fail_(err));
  }

  void AtomicFile::discard()
  {
    if (stream) {
      std::fclose(stream);
      stream = nullptr;
    }
    if (!tempName.empty()) {
      (void) unlink(tempName.c_str());
      tempName.clear();
    }
  }

}  // namespace Tamrovex
