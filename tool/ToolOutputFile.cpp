#include "tool/ToolOutputFile.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <csignal>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tamrovex {

  // Temporary files not yet placed, for the handler of the terminating
  // signals: an interrupted command leaves no temporary file behind either.
  // The list is changed only with those signals blocked, and the handler
  // only reads it and calls unlink(), which is safe in a signal handler.
  struct PendingTempFile {
    char            *name;
    PendingTempFile *next;
  };
  static PendingTempFile *volatile pendingTempFiles = nullptr;
  static const int terminatingSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };

  extern "C" void toolRemoveTempFilesOnSignal(int sig)
  {
    for (PendingTempFile *p = pendingTempFiles; p; p = p->next)
      unlink(p->name);
    // Then end as the signal would have ended the program.
    std::signal(sig, SIG_DFL);
    raise(sig);
  }

  // Blocks the terminating signals for its lifetime.
  class TerminatingSignalsBlocked {
   public:
    TerminatingSignalsBlocked()
    {
      sigset_t  s;
      sigemptyset(&s);
      for (int sig : terminatingSignals)
        sigaddset(&s, sig);
      sigprocmask(SIG_BLOCK, &s, &saved);
    }
    ~TerminatingSignalsBlocked()
    {
      sigprocmask(SIG_SETMASK, &saved, nullptr);
    }
   private:
    sigset_t  saved;
  };

  static void addPendingTempFile(const std::string& name)
  {
    TerminatingSignalsBlocked blocked;
    static bool handlersInstalled = false;
    if (!handlersInstalled) {
      handlersInstalled = true;
      for (int sig : terminatingSignals) {
        struct sigaction  sa;
        std::memset(&sa, 0, sizeof(sa));
        sa.sa_handler = &toolRemoveTempFilesOnSignal;
        sigemptyset(&sa.sa_mask);
        for (int other : terminatingSignals)
          sigaddset(&sa.sa_mask, other);
        // A signal ignored by the parent (nohup) stays ignored.
        struct sigaction  old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
          continue;
        sigaction(sig, &sa, nullptr);
      }
    }
    PendingTempFile *p = new PendingTempFile;
    p->name = new char[name.length() + 1];
    std::memcpy(p->name, name.c_str(), name.length() + 1);
    p->next = pendingTempFiles;
    pendingTempFiles = p;
  }

  static void removePendingTempFile(const std::string& name)
  {
    TerminatingSignalsBlocked blocked;
    PendingTempFile *volatile *pp = &pendingTempFiles;
    while (*pp) {
      PendingTempFile *p = *pp;
      if (name == p->name) {
        *pp = p->next;
        delete[] p->name;
        delete p;
        return;
      }
      pp = &(p->next);
    }
  }

  static std::runtime_error fileError(const std::string& what,
                                      const std::string& name, int err)
  {
    return std::runtime_error(what + " '" + name + "': " + std::strerror(err));
  }

  static std::runtime_error existsError(const std::string& name)
  {
    return std::runtime_error("output file '" + name
                              + "' exists (--force replaces it)");
  }

  bool toolPathExists(const std::string& name)
  {
    struct stat st;
    return (lstat(name.c_str(), &st) == 0);
  }

  ToolOutputFile::ToolOutputFile(const std::string& targetName_,
                                 bool overwrite_)
    : targetName(targetName_),
      overwrite(overwrite_),
      isPlaced(false)
  {
    if (targetName.empty())
      throw std::runtime_error("invalid file name");
    if (!overwrite && toolPathExists(targetName))
      throw existsError(targetName);
    // Same directory as the target, so that the move is a rename within one
    // file system; a hidden name that no user file is likely to have.
    std::string dir;
    std::string base(targetName);
    size_t  slash = targetName.rfind('/');
    if (slash != std::string::npos) {
      dir = targetName.substr(0, slash + 1);
      base = targetName.substr(slash + 1);
    }
    std::string pattern = dir + "." + base + ".tmp-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int     fd = mkstemp(buf.data());
    if (fd < 0)
      throw fileError("cannot create", targetName, errno);
    tempName = buf.data();
    addPendingTempFile(tempName);
    // mkstemp makes the file private; an output gets the usual permissions.
    mode_t  mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
      int     err = errno;
      close(fd);
      std::remove(tempName.c_str());
      removePendingTempFile(tempName);
      throw fileError("cannot create", targetName, err);
    }
    close(fd);
  }

  ToolOutputFile::~ToolOutputFile()
  {
    if (!tempName.empty()) {
      std::remove(tempName.c_str());
      removePendingTempFile(tempName);
    }
  }

  void ToolOutputFile::place()
  {
    if (isPlaced || tempName.empty())
      return;
    if (!overwrite) {
      if (link(tempName.c_str(), targetName.c_str()) == 0) {
        std::remove(tempName.c_str());
        removePendingTempFile(tempName);
        tempName.clear();
        isPlaced = true;
        return;
      }
      int     err = errno;
      if (err == EEXIST)
        throw existsError(targetName);
      // File systems without hard links: check, then rename (a file made
      // in between would be replaced, the best that is possible there).
      if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP
          && err != EMLINK && err != ENOSYS) {
        throw fileError("cannot create", targetName, err);
      }
      if (toolPathExists(targetName))
        throw existsError(targetName);
    }
    if (std::rename(tempName.c_str(), targetName.c_str()) != 0)
      throw fileError("cannot create", targetName, errno);
    removePendingTempFile(tempName);
    tempName.clear();
    isPlaced = true;
  }

  void ToolOutputFile::removePlaced()
  {
    if (!isPlaced)
      return;
    std::remove(targetName.c_str());
    isPlaced = false;
  }

}       // namespace Tamrovex
