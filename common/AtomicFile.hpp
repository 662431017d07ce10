#ifndef TAMROVEX_COMMON_ATOMICFILE_HPP
#define TAMROVEX_COMMON_ATOMICFILE_HPP

// AtomicFile: replace a file only when its new contents are complete.
//
// Writing a file in place ("w"/"wb") truncates the old contents first, so a
// write that fails partway (disk full, I/O error) loses both the old and the
// new data. AtomicFile writes into a temporary file in the same directory as
// the target and renames it over the target only after every write and the
// close have succeeded. On any failure the temporary file is removed and the
// target is left exactly as it was (or absent, if it did not exist). This is
// the one output path of the libraries and of the command-line tool.
//
// Usage:
//   AtomicFile f;
//   if (!f.open(path))                  -> report "cannot open" (getError())
//   ... fwrite / fprintf to f.getStream() ...
//   if (!f.commit())                    -> report "write failed"
// The destructor discards an open, uncommitted file. A writer that opens
// files by name itself may instead write getTempName() (when not empty);
// the stream is then left unused, and commit() places what the writer left
// in that file.
//
// Edges:
// - open() fails, like fopen(path, "w") would, when the target is a
//   directory (EISDIR), exists but is not writable for this process
//   (EACCES), or its directory cannot hold a new file (missing, not a
//   directory, not writable).
// - With replace false, open() fails with EEXIST when anything has the
//   target's name (a file, a device, a directory, a dangling link), and
//   commit() fails with EEXIST, leaving that file alone, when one appeared
//   meanwhile: the temporary file is hard-linked to the target's name, which
//   never replaces. On a file system without hard links the name is checked
//   again just before the rename (a file made in that instant is replaced).
// - A symbolic link as target is followed, also a dangling one and a chain
//   of them: the file it points to is created or replaced, the link stays.
// - A target that exists and is not a regular file (a device such as
//   /dev/null or /dev/full, a FIFO) cannot be replaced by renaming; it is
//   opened and written directly, as fopen(path, "w") would do, and a write
//   failure there cannot keep the old contents. getTempName() is empty then.
// - A replaced file's permission bits stay (and, where allowed, its owner);
//   a new file gets 0666 less the umask, applied by the system.
// - Data is not forced to the disk (no fsync): this protects against write
//   failures, not against a system crash.

#include <cstdio>
#include <string>

namespace Tamrovex {

  class AtomicFile {
   public:
    AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Discards the temporary file unless commit() succeeded.
    ~AtomicFile();
    // Starts writing the replacement of fileName; replace false keeps any
    // existing file (see above). False on failure (no temporary file is left
    // behind, getError() tells why). Text and binary modes are the same on
    // this platform.
    bool open(const std::string& fileName, bool replace = true);
    // The stream to write to; null when not open.
    std::FILE *getStream() const
    {
      return stream;
    }
    // The temporary file that commit() moves to the target; empty when the
    // target is written directly (a device, a FIFO) or nothing is open.
    const std::string& getTempName() const
    {
      return tempName;
    }
    // The file that commit() fills: the target with its links resolved.
    const std::string& getTargetName() const
    {
      return targetName;
    }
    // Checks the stream's error indicator, closes it and renames the
    // temporary file over the target. False on any failure, after removing
    // the temporary file; the target is then unchanged. The object is closed
    // afterwards in either case.
    bool commit();
    // Closes and removes the temporary file; the target is unchanged.
    void discard();
    // The errno value of the last failure of open() or commit(); 0 when the
    // system gave none (such as a short write without an error code).
    int getError() const
    {
      return lastError;
    }

   private:
    bool openTemp_(const std::string& dirPart, const std::string& basePart);
    bool fail_(int err);

    std::FILE *stream;
    std::string targetName;  // the file to replace (links resolved)
    std::string tempName;    // empty when writing the target directly
    bool mayReplace;
    int lastError;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_COMMON_ATOMICFILE_HPP
