#ifndef TAMROVEX_TOOL_TOOLOUTPUTFILE_HPP
#define TAMROVEX_TOOL_TOOLOUTPUTFILE_HPP

#include <string>

namespace Tamrovex {

  // An output file of the tool that appears only when it is complete: the
  // work is written into a temporary file next to the target, which place()
  // then moves to the target's name. Without overwrite an existing target is
  // never replaced, also when it appears while the work runs (the move is a
  // hard link, which fails on an existing name). A temporary file that was
  // not placed is removed by the destructor, and by a handler of SIGINT,
  // SIGTERM, SIGHUP and SIGQUIT when the program is ended by one of them.
  // Failures are thrown as std::runtime_error with the file's name.
  class ToolOutputFile {
   public:
    // Fails at once when the target exists and overwrite is false, or when
    // no file can be created in the target's directory.
    ToolOutputFile(const std::string& targetName, bool overwrite);
    ~ToolOutputFile();
    // The temporary file (created empty, 0666 less the umask) to write to.
    const std::string& getTempName() const
    {
      return tempName;
    }
    const std::string& getTargetName() const
    {
      return targetName;
    }
    void place();
    // Removes the placed target again: undoes place() when a later step of
    // the same command fails. Does nothing unless placed.
    void removePlaced();

   private:
    std::string targetName;
    std::string tempName;       // empty once placed or removed
    bool        overwrite;
    bool        isPlaced;

    ToolOutputFile(const ToolOutputFile&) = delete;
    ToolOutputFile& operator=(const ToolOutputFile&) = delete;
  };

  // True when something (a file, a directory, a dangling link) has this
  // name.
  bool toolPathExists(const std::string& name);

}       // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLOUTPUTFILE_HPP
