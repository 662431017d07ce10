#ifndef TAMROVEX_TOOL_TOOLSTATE_HPP
#define TAMROVEX_TOOL_TOOLSTATE_HPP

#include <cstdio>
#include <string>
#include <vector>

namespace CLI {
  class App;
}  // namespace CLI

namespace Tamrovex {

  struct ToolSubcommand;

  // state dump: the chunks of a state file; configuration chunks as text
  // lines. Throws after the listing when a checksum is wrong.
  struct ToolStateDumpOptions {
    std::string fileName;
  };
  void toolStateDump(const ToolStateDumpOptions& options);

  // Writes a configuration chunk payload to out as the lines of a text
  // configuration file (key order, an empty line at the end). Throws the
  // configuration reader's messages for a damaged payload.
  void toolPrintConfigurationChunk(const std::vector<unsigned char>& payload,
                                   std::FILE *out);

  // Registers the state command and "dump" below it.
  void toolAddStateCommands(CLI::App& app,
                            std::vector<ToolSubcommand>& commands);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLSTATE_HPP
