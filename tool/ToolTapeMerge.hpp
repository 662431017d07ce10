#ifndef TAMROVEX_TOOL_TOOLTAPEMERGE_HPP
#define TAMROVEX_TOOL_TOOLTAPEMERGE_HPP

#include "tool/ToolTapeImages.hpp"

#include <string>
#include <vector>

namespace CLI {
  class App;
}  // namespace CLI

namespace Tamrovex {

  class TapeMerge;
  struct ToolSubcommand;

  // tape merge: several recordings of one tape (at least two) as one
  // native tape image, each chunk taken from a recording where it reads
  // correctly (doc/tape-signal.md, "Merging recordings"). The report gives
  // per file whether one recording read it whole ("read directly"), the
  // recordings together did ("merged"), or it is still damaged, and where
  // its header and each data chunk came from (recordings numbered from 1 in
  // the order given). A warning follows for each file still damaged, which
  // the native tape holds as a good one (status 3). With the tape written
  // to the standard output ("-"), the report goes to the standard error
  // stream. Each recording is read with the second reader unless
  // decode.strict. With stats, the counts of the bit combination and of the
  // second readers follow on the standard error stream. With json, the
  // report is one JSON document on the standard output instead
  // (toolTapeMergeJson), the warnings as they are; the standard output
  // cannot then also take the tape. No file in any recording is a failure.
  struct ToolTapeMergeOptions {
    std::string output;
    std::vector<std::string> inputs;
    bool overwrite = false;
    bool stats = false;
    bool json = false;
    ToolDecodeOptions decode;
    ToolSoundOptions sound;
  };
  int toolTapeMerge(const ToolTapeMergeOptions& options);

  // The number of wrong blocks that a merge is expected to have accepted by
  // chance: each candidate of the bit combination and of the recordings'
  // second readers passes a block's CRC with a chance of 2^-16, and each
  // search for a block out of step as two candidates would.
  double toolExpectedWrongBlocks(const TapeMerge& merge);

  // Registers "merge" below the tape command.
  void toolAddTapeMergeCommand(CLI::App *tape,
                               std::vector<ToolSubcommand>& commands);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLTAPEMERGE_HPP
