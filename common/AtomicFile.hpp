#ifndef TAMROVEX_COMMON_ATOMICFILE_HPP
#define TAMROVEX_COMMON_ATOMICFILE_HPP

// AtomicFile: replace a file only when its new contents are complete.
//
// Writing a file in place ("w"/"wb") truncates the old contents first, so a
// write that fails partway (disk full, I/O error) loses both the old and the
// new data. AtomicFile writes into a temporary file in the same directory as
// the target and renames it over the target only after every write and the
// close have succeeded. On any failure the temporary file is removed and the
// target is left exactly as it was (or absent, if it did not exist).
//
// Usage:
//   AtomicFile f;
//   if (!f.open(path))                  -> report "cannot open"
//   ... fwrite / fprintf to f.getStream() ...
//   if (!f.commit())                    -> report "write failed"
// The destructor discards an open, uncommitted file.
//
// Edges:
// - open() fails, like fopen(path, "w") would, when the target is a
//   directory, exists but is not writable for this process, or its directory
//   cannot hold a new file (missing, not a directory, not writable).
// - A symbolic link as target is followed: the file it points to is
//   replaced, the link stays.
// - A target that exists and is not a regular file (a device such as
//   /dev/null, a FIFO) cannot be replaced by renaming; it is opened and
//   written directly, as fopen(path, "w") would do.
// - The new file gets the old file's permission bits (and, where allowed,
//   its owner), or 0666 less the umask for a new file.
// - Data is not forced to the disk (no fsync): this protects against write
//   failures, not against a system crash.
// - Not thread-safe for concurrent open() calls (the umask is read by
//   setting it).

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
    // Starts writing the replacement of fileName. False on failure (no
    // temporary file is left behind). Text and binary modes are the same
    // on this platform.
    bool open(const std::string& fileName);
    // The stream to write to; null when not open.
    std::FILE *getStream() const
    {
      return stream;
    }
    // Checks the stream's error indicator, closes it and renames the
    // temporary file over the target. False on any failure, after removing
    // the temporary file; the target is then unchanged. The object is closed
    // afterwards in either case.
    bool commit();
    // Closes and removes the temporary file; the target is unchanged.
    void discard();
   private:
    std::FILE   *stream;
    std::string targetName;     // the file to replace (links resolved)
    std::string tempName;       // empty when writing the target directly
  };

}       // namespace Tamrovex

#endif  // TAMROVEX_COMMON_ATOMICFILE_HPP
