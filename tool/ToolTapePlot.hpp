#ifndef TAMROVEX_TOOL_TOOLTAPEPLOT_HPP
#define TAMROVEX_TOOL_TOOLTAPEPLOT_HPP

#include "tool/ToolTapeImages.hpp"

#include <string>
#include <vector>

namespace CLI {
  class App;
}  // namespace CLI

namespace Tamrovex {

  struct ToolSubcommand;

  // tape plot: a picture of a stretch of the image's signal, with the
  // decoder's reading of it (SignalPicture, doc/signal-view.md), as a PNG
  // or an SVG file. The stretch: the chunks of file number file as 'tape
  // list' numbers them; else fromSeconds ... toSeconds of the image (as
  // 'tape list' gives places; either may be left out: the start, the end);
  // with neither, the first trouble spot (a failed chunk, or leader tone
  // that gave no chunk), or the whole tape when there is none. Fails
  // before anything is written when file names no file or none of its
  // chunks lies in the signal (an imported one), or when fromSeconds lies
  // at or past the end of the signal. Returns 0.
  struct ToolTapePlotOptions {
    std::string image;
    std::string output;
    int file = 0;               // 1 ...; 0: not asked for
    double fromSeconds = -1.0;  // < 0: not asked for
    double toSeconds = -1.0;    // < 0: not asked for
    int width = 1200;           // pixels
    int height = 480;           // pixels
    bool svg = false;
    bool overwrite = false;
    ToolSoundOptions sound;
    ToolDecodeOptions decode;
  };
  int toolTapePlot(const ToolTapePlotOptions& options);

  // Registers "plot" below the tape command.
  void toolAddTapePlotCommand(CLI::App *tape,
                              std::vector<ToolSubcommand>& commands);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLTAPEPLOT_HPP
