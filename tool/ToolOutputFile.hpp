#ifndef TAMROVEX_TOOL_TOOLOUTPUTFILE_HPP
#define TAMROVEX_TOOL_TOOLOUTPUTFILE_HPP

#include "common/AtomicFile.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Tamrovex {

  // A private scratch file of the tool, created empty in $TMPDIR (or /tmp)
  // and removed by the destructor, and by a handler of SIGINT, SIGTERM,
  // SIGHUP and SIGQUIT when one of them ends the program. Throws
  // ToolFileError when no file can be made there.
  class ToolScratchFile {
   public:
    ToolScratchFile();
    ~ToolScratchFile();
    const std::string& getName() const
    {
      return name;
    }

   private:
    std::string name;

    ToolScratchFile(const ToolScratchFile&) = delete;
    ToolScratchFile& operator=(const ToolScratchFile&) = delete;
  };

  // An output file of the tool: the tool's policy over the one atomic
  // output path (AtomicFile). A regular file appears only when it is
  // complete: the work goes into a temporary file next to the target, which
  // place() moves to the target's name, keeping a replaced file's mode; a
  // link's target is replaced and the link stays. Without overwrite an
  // existing target is never replaced, also when it appears while the work
  // runs. A device or a FIFO is written directly when place() runs (a
  // failure there cannot keep its old contents), and "-" is the standard
  // output; neither needs overwrite. A temporary file that was not placed is
  // removed by the destructor, and by the signal handler of ToolScratchFile.
  //
  // Failures are thrown as ToolFileError naming the target:
  //   "output file exists (--force replaces it)"
  //   "cannot create: REASON"
  //   "error writing file - is the disk full ?[: REASON]"
  // and, for "-", a std::runtime_error "error writing to the standard
  // output[: REASON]".
  class ToolOutputFile {
   public:
    // Fails at once when the target exists and overwrite is false, or when
    // no file can be created in the target's directory.
    ToolOutputFile(const std::string& targetName, bool overwrite);
    ~ToolOutputFile();
    // The name as given.
    const std::string& getTargetName() const
    {
      return targetName;
    }
    // The target as messages show it ('name', or standard output).
    std::string getLabel() const;
    // A regular file for a writer that opens its output by name (tape
    // images, WAV files, which need to seek): the temporary file beside the
    // target, or a scratch file that place() copies to a target written
    // directly. Not to be mixed with write().
    const std::string& getWriteName();
    // The label of the file that getWriteName() gave: the target's, or the
    // scratch file's own.
    std::string getWriteLabel() const;
    // Writes the whole contents in one go, in place of getWriteName().
    void write(const std::vector<unsigned char>& data);
    // Completes the output (see above). Does nothing once placed.
    void place();
    // Removes the placed target again, to undo place() when a later step of
    // the same command fails. Only a file that this object created is
    // removed: never a replaced file, a device, a FIFO or the standard
    // output.
    void removePlaced();

   private:
    void writeBytes_(const unsigned char *data, size_t n);
    [[noreturn]] void throwWriteError_(int err) const;
    void copyScratch_();
    void flushOutput_();

    std::string targetName;
    bool toStandardOutput;
    bool existedBefore;
    bool isPlaced;
    AtomicFile file;
    std::string tempName;  // registered for removal; empty when none
    std::unique_ptr<ToolScratchFile> scratch;

    ToolOutputFile(const ToolOutputFile&) = delete;
    ToolOutputFile& operator=(const ToolOutputFile&) = delete;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLOUTPUTFILE_HPP
