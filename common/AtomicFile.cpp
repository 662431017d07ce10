#include "common/AtomicFile.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Tamrovex {

  AtomicFile::AtomicFile()
    : stream(nullptr)
  {
  }

  AtomicFile::~AtomicFile()
  {
    discard();
  }

  bool AtomicFile::open(const std::string& fileName)
  {
    discard();
    if (fileName.empty())
      return false;
    targetName = fileName;
    tempName.clear();
    // A link is followed, so that the file it names is replaced, not the
    // link itself. A dangling link is replaced like a missing file.
    struct stat st;
    if (lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      char  *p = realpath(fileName.c_str(), nullptr);
      if (p) {
        targetName = p;
        std::free(p);
      }
    }
    bool  targetExists = (stat(targetName.c_str(), &st) == 0);
    if (targetExists) {
      if (S_ISDIR(st.st_mode))
        return false;
      if (access(targetName.c_str(), W_OK) != 0)
        return false;
      if (!S_ISREG(st.st_mode)) {
        // A device or a FIFO cannot be replaced: write it directly.
        stream = std::fopen(targetName.c_str(), "w");
        return (stream != nullptr);
      }
    }
    size_t  n = targetName.rfind('/');
    std::string dirPart;
    std::string basePart;
    if (n == std::string::npos) {
      basePart = targetName;
    }
    else {
      dirPart.assign(targetName, 0, n + 1);
      basePart.assign(targetName, n + 1, std::string::npos);
    }
    std::string tmp = dirPart + "." + basePart + ".tmp-XXXXXX";
    int   fd = mkstemp(&(tmp[0]));
    if (fd < 0)
      return false;
    mode_t  mode;
    if (targetExists) {
      mode = st.st_mode & 07777;
      if (st.st_uid != geteuid() || st.st_gid != getegid())
        (void) fchown(fd, st.st_uid, st.st_gid);
    }
    else {
      mode_t  mask = umask(022);
      (void) umask(mask);
      mode = 0666 & ~mask;
    }
    (void) fchmod(fd, mode);
    stream = fdopen(fd, "w");
    if (!stream) {
      close(fd);
      (void) unlink(tmp.c_str());
      return false;
    }
    tempName = tmp;
    return true;
  }

  bool AtomicFile::commit()
  {
    if (!stream)
      return false;
    bool  ok = (std::fflush(stream) == 0);
    ok = ok && !std::ferror(stream);
    ok = (std::fclose(stream) == 0) && ok;
    stream = nullptr;
    if (tempName.empty())
      return ok;                // written directly
    if (ok)
      ok = (std::rename(tempName.c_str(), targetName.c_str()) == 0);
    if (!ok)
      (void) unlink(tempName.c_str());
    tempName.clear();
    return ok;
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

}       // namespace Tamrovex
