#ifndef TAMROVEX_TOOL_TOOLTAPERENDER_HPP
#define TAMROVEX_TOOL_TOOLTAPERENDER_HPP

#include "tool/ToolTapeImages.hpp"

#include <string>
#include <vector>

namespace CLI {
  class App;
}  // namespace CLI

namespace Tamrovex {

  struct ToolSubcommand;

  // tape render: the signal of any readable image as a mono 16-bit WAV
  // file.
  struct ToolTapeRenderOptions {
    std::string input;
    std::string output;
    long sampleRate = 44100L;  // Hz
    bool overwrite = false;
    ToolSoundOptions sound;
  };
  void toolTapeRender(const ToolTapeRenderOptions& options);

  // Registers "render" below the tape command.
  void toolAddTapeRenderCommand(CLI::App *tape,
                                std::vector<ToolSubcommand>& commands);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLTAPERENDER_HPP
