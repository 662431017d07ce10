/*
 * Prints the program's messages and combines exit statuses for the subcommands.
 */
#include "tool/ToolSupport.hpp"

#include <cstdio>

namespace Tamrovex {

  const char *const toolProgramName = "tamrovex-tool";

  void toolPrintMessage(const char *kind, const std::string& text)
  {
    // Standard output may be buffered: unflushed, earlier report lines could appear after this
    // message.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s%s\n", toolProgramName, kind, text.c_str());
  }

  void toolReportFailure(const std::exception& e)
  {
    toolPrintMessage("", e.what());
  }

  int toolWorseStatus(int a, int b)
  {
    // The larger number is not the worse one: 1 (failure) outweighs 3 (damaged).
    if (a == toolExitFailure || b == toolExitFailure)
      return toolExitFailure;
    return (a == toolExitDamaged || b == toolExitDamaged ? toolExitDamaged
                                                         : toolExitGood);
  }

}  // namespace Tamrovex
