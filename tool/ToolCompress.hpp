#ifndef TAMROVEX_TOOL_TOOLCOMPRESS_HPP
#define TAMROVEX_TOOL_TOOLCOMPRESS_HPP

#include <string>
#include <vector>

namespace CLI {
  class App;
}  // namespace CLI

namespace Tamrovex {

  struct ToolSubcommand;

  // compress, decompress: a whole file into / out of the compressed stream
  // ("-": the standard input). compress refuses more than 64 MiB, which no
  // stream can hold, before it writes anything.
  struct ToolCompressOptions {
    std::string input;
    std::string output;
    bool overwrite = false;
  };
  void toolCompress(const ToolCompressOptions& options);
  struct ToolDecompressOptions {
    std::string input;
    std::string output;
    bool overwrite = false;
  };
  void toolDecompress(const ToolDecompressOptions& options);

  // Registers "compress" and "decompress".
  void toolAddCompressCommands(CLI::App& app,
                               std::vector<ToolSubcommand>& commands);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLCOMPRESS_HPP
