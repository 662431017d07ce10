#ifndef TAMROVEX_TOOL_TOOLSUPPORT_HPP
#define TAMROVEX_TOOL_TOOLSUPPORT_HPP

#include "tool/ToolFileError.hpp"
#include "tool/ToolOutputFile.hpp"

#include <exception>
#include <new>
#include <string>

namespace Tamrovex {

  // What the work of every tamrovex-tool subcommand shares. Each command
  // group (ToolTapeList, ToolTapeFiles, ToolTapeRender, ToolTapePlot,
  // ToolTapeMerge, ToolCompress, ToolState) writes its report to the
  // standard output and its notes and warnings to the standard error
  // stream, and throws on failure (ToolFileError naming the file, with the
  // system's reason where it gave one; std::runtime_error for the standard
  // output) and leaves no output file behind when it throws: outputs go
  // through ToolOutputFile, which writes them under temporary names and
  // moves them into place at the end ("-" is the standard output, a device
  // or FIFO is written directly). Without overwrite an existing output is
  // never replaced. The commands that read tapes return an exit status:
  // 0 all files good, 3 some files damaged or incomplete, or (list,
  // extract, convert) a note of the image says that data of the tape was
  // lost (tapeNoteSaysDataLost: a chunk heard but not read, or missing
  // where one must have been), also in an image that gave no file (for
  // list only with check), 1 (list) an image could not be read. Each such
  // note is also a warning on the standard error stream:
  // "tamrovex-tool: warning: 'IMAGE': data lost at 12.345 s: TEXT"
  // ("'IMAGE': data lost: TEXT" for a note without a place).

  // The program's name, with which its messages begin.
  extern const char *const toolProgramName;
  // "tamrovex-tool: " kind text on the standard error stream, after what
  // the standard output holds so far.
  void toolPrintMessage(const char *kind, const std::string& text);
  // A failure as the program reports it: "tamrovex-tool: " and its text.
  void toolReportFailure(const std::exception& e);

  // Exit statuses of the commands that read tapes.
  constexpr int toolExitGood = 0;
  constexpr int toolExitFailure = 1;
  constexpr int toolExitDamaged = 3;
  // The status of two results together: a failure outweighs damage.
  int toolWorseStatus(int a, int b);

  // Runs work; a failure that does not name its file yet gets label, and
  // the system's reason err when it is not 0.
  template <typename Work>
  void toolFailuresNamed(const std::string& label, int err, Work work)
  {
    try {
      work();
    }
    catch (const ToolFileError&) {
      throw;
    }
    catch (const std::bad_alloc&) {
      throw;
    }
    catch (const std::exception& e) {
      throw toolNamedFailure(label, e, err);
    }
  }

  // Runs work, which reads the file called name through a library: the
  // library's fixed message gets the file's label and, when the file cannot
  // be read at all, the system's reason, found before the work started.
  template <typename Work>
  void toolReadingFile(const std::string& name, Work work)
  {
    toolFailuresNamed(toolInputLabel(name),
                      (name == "-" ? 0 : toolInputProblem(name)), work);
  }

  // Runs work, which writes out.getWriteName() through a library; its
  // message gets the label of that file.
  template <typename Work>
  void toolWritingFile(ToolOutputFile& out, Work work)
  {
    try {
      work();
    }
    catch (const ToolFileError&) {
      throw;
    }
    catch (const std::bad_alloc&) {
      throw;
    }
    catch (const std::exception& e) {
      throw toolNamedFailure(out.getWriteLabel(), e, 0);
    }
  }

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLSUPPORT_HPP
