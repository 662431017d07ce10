#ifndef TAMROVEX_TOOL_TOOLCOMMANDLINE_HPP
#define TAMROVEX_TOOL_TOOLCOMMANDLINE_HPP

namespace Tamrovex {

  // The whole of tamrovex-tool: reads the command line, runs the subcommand
  // it names (the command groups: ToolTapeList.hpp and the others that
  // ToolCommandLine.cpp registers) and reports. The exit status is 0 on
  // success, 1 on failure, 2 for a command line error and 3 when files were
  // written or listed but some are damaged or incomplete. --help and
  // --version end with 0, or with 1 when their text cannot be written.
  int runTamrovexTool(int argc, char **argv);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLCOMMANDLINE_HPP
