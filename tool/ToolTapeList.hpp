#ifndef TAMROVEX_TOOL_TOOLTAPELIST_HPP
#define TAMROVEX_TOOL_TOOLTAPELIST_HPP

#include "tool/ToolTapeImages.hpp"

#include <string>
#include <vector>

namespace CLI {
  class App;
}  // namespace CLI

namespace Tamrovex {

  struct ToolSubcommand;

  // tape list: the files of each image with their positions in the signal.
  // An image that cannot be read is reported on the standard error stream
  // and the others are still listed (status 1). A file that the second
  // reader recovered has "  recovered" at the end of its first line, one
  // that is still damaged but partly recovered "  partly recovered"; the
  // lines of the files read directly are as the standard decoder gives
  // them. With stats, one line per image on the standard error stream:
  // "tamrovex-tool: stats: IMAGE: stretches=N recovered=N
  // damaged-blocks=N candidates=N blocks-accepted=N samples=N skipped=N"
  // (the second reader's TapeRescueStats; all 0 with strict). With json,
  // the listing is one JSON document on the standard output instead
  // (ToolTapeListJson), an image that cannot be read in it too; what goes
  // to the standard error stream and the status stay those of the listing.
  struct ToolTapeListOptions {
    std::vector<std::string> images;
    // status 3 when a file is damaged or incomplete, or data was lost
    bool check = false;
    bool stats = false;
    bool json = false;
    ToolSoundOptions sound;
    ToolDecodeOptions decode;
  };
  int toolTapeList(const ToolTapeListOptions& options);

  // Registers "list" below the tape command.
  void toolAddTapeListCommand(CLI::App *tape,
                              std::vector<ToolSubcommand>& commands);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLTAPELIST_HPP
