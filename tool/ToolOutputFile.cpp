/*
 * Carries a command's output from first byte to final name, and removes temporary files when the
 * command fails or a signal ends it. The constructor opens the target, the data comes through
 * write() or through a writer using getWriteName(), and place() copies any scratch file, flushes
 * and commits. Without place(), the destructor discards the work. Both classes enter their
 * temporary names in one global list, which the signal handler walks, so file operations and list
 * changes are done together while those signals are blocked.
 */
#include "tool/ToolOutputFile.hpp"

#include "tool/ToolFileError.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tamrovex {

  // ------------------------------------------- removal on ending signals

  // Temporary and scratch files not yet placed or removed, for the handler
  // of the terminating signals: an interrupted command leaves none behind.
  // The list is changed only with those signals blocked, and the handler
  // only reads it and calls unlink(), which is safe in a signal handler.
  struct PendingTempFile {
    // A plain character array, which the handler can pass to unlink() as it stands.
    char *name;
    PendingTempFile *next;
  };
  // The pointer itself is volatile, so that the handler and the interrupted code both go to memory
  // for the head of the list.
  static PendingTempFile *volatile pendingTempFiles = nullptr;
  static const int terminatingSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };

  extern "C" void toolRemoveTempFilesOnSignal(int sig)
  {
    for (PendingTempFile *p = pendingTempFiles; p; p = p->next)
      unlink(p->name);
    // Then end as the signal would have ended the program.
    std::signal(sig, SIG_DFL);
    // The signal is blocked while its own handler runs, so this one stays pending and ends the
    // program when the handler returns.
    raise(sig);
  }

  // Blocks the terminating signals for its lifetime, so that a file is made
  // and listed, or placed and taken off the list, as one step.
  class TerminatingSignalsBlocked {
   public:
    TerminatingSignalsBlocked()
    {
      sigset_t s;
      sigemptyset(&s);
      for (int sig : terminatingSignals)
        sigaddset(&s, sig);
      sigprocmask(SIG_BLOCK, &s, &saved);
    }
    ~TerminatingSignalsBlocked()
    {
      // Restores the earlier mask instead of unblocking the four signals, so one that was already
      // blocked before stays blocked.
      sigprocmask(SIG_SETMASK, &saved, nullptr);
    }

   private:
    sigset_t saved;
  };

  static void installSignalHandlers()
  {
    static bool handlersInstalled = false;
    if (handlersInstalled)
      return;
    handlersInstalled = true;
    for (int sig : terminatingSignals) {
      struct sigaction sa;
      std::memset(&sa, 0, sizeof(sa));
      sa.sa_handler = &toolRemoveTempFilesOnSignal;
      sigemptyset(&sa.sa_mask);
      // Keeps a second terminating signal from interrupting the handler while it walks the list.
      for (int other : terminatingSignals)
        sigaddset(&sa.sa_mask, other);
      // A signal ignored by the parent (nohup) stays ignored.
      struct sigaction old;
      if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        continue;
      sigaction(sig, &sa, nullptr);
    }
  }

  // Called with the terminating signals blocked.
  static void addPendingTempFile(const std::string& name)
  {
    installSignalHandlers();
    // The entry is filled in and linked to the old head before it becomes the new head, so the
    // list is whole at each step.
    PendingTempFile *p = new PendingTempFile;
    p->name = new char[name.length() + 1];
    std::memcpy(p->name, name.c_str(), name.length() + 1);
    p->next = pendingTempFiles;
    pendingTempFiles = p;
  }

  // Called with the terminating signals blocked.
  static void removePendingTempFile(const std::string& name)
  {
    // pp points at the link that leads to the current entry, first the head and then a next field,
    // so the first entry is unlinked like a later one. A name that is not listed changes nothing.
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

  // ---------------------------------------------------------- scratch file

  ToolScratchFile::ToolScratchFile()
  {
    const char *dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkstemp() replaces the X characters in place, so pattern
    // then holds the real name.
    std::string pattern(std::string(dir && dir[0] ? dir : "/tmp")
                        + "/tamrovex-tool-XXXXXX");
    TerminatingSignalsBlocked blocked;
    int fd = mkstemp(&(pattern[0]));
    if (fd < 0)
      throw ToolFileError("'" + pattern + "'", "cannot create", errno);
    // Only the name is needed from here on: writers and copyScratch_() open the file by it.
    close(fd);
    name = pattern;
    addPendingTempFile(name);
  }

  ToolScratchFile::~ToolScratchFile()
  {
    TerminatingSignalsBlocked blocked;
    (void) unlink(name.c_str());
    removePendingTempFile(name);
  }

  // ----------------------------------------------------------- output file

  static const char *const diskFullMessage =
      "error writing file - is the disk full ?";
  static const char *const standardOutputMessage =
      "error writing to the standard output";

  ToolOutputFile::ToolOutputFile(const std::string& targetName_, bool overwrite)
    : targetName(targetName_),
      toStandardOutput(targetName_ == "-"),
      existedBefore(false),
      isPlaced(false)
  {
    if (toStandardOutput)
      return;
    if (targetName.empty())
      throw ToolFileError("''", "invalid file name");
    struct stat st;
    // lstat() does not follow links, so a link counts as existing even when its target is missing,
    // and removePlaced() then leaves it alone.
    existedBefore = (lstat(targetName.c_str(), &st) == 0);
    TerminatingSignalsBlocked blocked;
    if (!file.open(targetName, overwrite)) {
      if (file.getError() == EEXIST)
        throw ToolFileError(getLabel(),
                            "output file exists (--force replaces it)");
      throw ToolFileError(getLabel(), "cannot create", file.getError());
    }
    tempName = file.getTempName();
    // An empty name means that the target is written directly, so there is nothing to remove on a
    // signal.
    if (!tempName.empty())
      addPendingTempFile(tempName);
  }

  ToolOutputFile::~ToolOutputFile()
  {
    TerminatingSignalsBlocked blocked;
    file.discard();
    if (!tempName.empty())
      removePendingTempFile(tempName);
  }

  std::string ToolOutputFile::getLabel() const
  {
    return toolOutputLabel(targetName);
  }

  const std::string& ToolOutputFile::getWriteName()
  {
    if (!tempName.empty())
      return tempName;
    // Reached for the standard output and for a target written directly. The scratch file is made
    // on the first call, and later calls return the same name.
    if (!scratch)
      scratch.reset(new ToolScratchFile());
    return scratch->getName();
  }

  std::string ToolOutputFile::getWriteLabel() const
  {
    return (scratch ? "'" + scratch->getName() + "'" : getLabel());
  }

  void ToolOutputFile::write(const std::vector<unsigned char>& data)
  {
    if (!data.empty())
      writeBytes_(data.data(), data.size());
  }

  void ToolOutputFile::writeBytes_(const unsigned char *data, size_t n)
  {
    std::FILE *f = (toStandardOutput ? stdout : file.getStream());
    if (std::fwrite(data, 1, n, f) != n) {
      // Saved at once, before building the message can change errno.
      int err = errno;
      throwWriteError_(err);
    }
  }

  void ToolOutputFile::throwWriteError_(int err) const
  {
    if (!toStandardOutput)
      throw ToolFileError(getLabel(), diskFullMessage, err);
    std::string what(standardOutputMessage);
    if (err != 0)
      what = what + ": " + std::strerror(err);
    throw std::runtime_error(what);
  }

  void ToolOutputFile::copyScratch_()
  {
    std::FILE *f = std::fopen(scratch->getName().c_str(), "rb");
    if (!f)
      throw ToolFileError("'" + scratch->getName() + "'", "cannot open", errno);
    std::vector<unsigned char> buf(65536);
    while (true) {
      size_t n = std::fread(buf.data(), 1, buf.size(), f);
      try {
        if (n > 0)
          writeBytes_(buf.data(), n);
      }
      catch (...) {
        std::fclose(f);
        throw;
      }
      // A short read is the end of the file or an error, which ferror() tells apart below. A file
      // of 70000 bytes comes as 65536 and then 4464, which ends the loop; one of exactly 65536
      // needs a second read that gives 0.
      if (n < buf.size())
        break;
    }
    bool readError = (std::ferror(f) != 0);
    int err = errno;
    std::fclose(f);
    if (readError)
      throw ToolFileError("'" + scratch->getName() + "'", "cannot read", err);
    // Removes the scratch file now. getWriteLabel() names the target again from here on.
    scratch.reset();
  }

  void ToolOutputFile::flushOutput_()
  {
    std::FILE *f = (toStandardOutput ? stdout : file.getStream());
    // ferror() also reports a write that failed earlier, even when this flush has nothing left to
    // do.
    if (std::fflush(f) != 0 || std::ferror(f)) {
      int err = errno;
      throwWriteError_(err);
    }
  }

  void ToolOutputFile::place()
  {
    if (isPlaced)
      return;
    if (scratch)
      copyScratch_();
    // Buffered data must be out before commit(), so that a full disk is noticed while the target
    // is still untouched by the move.
    flushOutput_();
    if (!toStandardOutput) {
      TerminatingSignalsBlocked blocked;
      bool isDirect = file.getTempName().empty();
      bool ok = file.commit();
      // The name leaves the list whether or not commit() succeeded, and clearing it tells the
      // destructor that no entry is left. On failure isPlaced stays false, so removePlaced() does
      // nothing.
      if (!tempName.empty()) {
        removePendingTempFile(tempName);
        tempName.clear();
      }
      // Without overwrite, this is a target that appeared after the constructor had found the name
      // free.
      if (!ok && file.getError() == EEXIST)
        throw ToolFileError(getLabel(),
                            "output file exists (--force replaces it)");
      if (!ok && isDirect)
        throwWriteError_(file.getError());
      if (!ok)
        throw ToolFileError(getLabel(), "cannot create", file.getError());
    }
    isPlaced = true;
  }

  void ToolOutputFile::removePlaced()
  {
    // A target that existed before is kept, since its old contents could not be brought back by
    // removing the new ones.
    if (!isPlaced || existedBefore || toStandardOutput)
      return;
    struct stat st;
    if (lstat(targetName.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      (void) unlink(targetName.c_str());
    isPlaced = false;
  }

}  // namespace Tamrovex
