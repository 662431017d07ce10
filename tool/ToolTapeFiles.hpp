#ifndef TAMROVEX_TOOL_TOOLTAPEFILES_HPP
#define TAMROVEX_TOOL_TOOLTAPEFILES_HPP

#include "tool/ToolTapeImages.hpp"

#include <string>
#include <vector>

namespace CLI {
  class App;
}  // namespace CLI

namespace Tamrovex {

  struct ToolSubcommand;

  // The files of tapes as plain files: out of a tape (extract), into a new
  // native tape (build), and from any readable image into a native tape
  // (convert).

  // tape extract: writes files of the image (1-based indexes as listed;
  // none: all of them; one given twice is written twice) into outputDir
  // (empty: "."), made when missing, under their names. A name already used
  // in this extraction gets a numbered suffix ("same-2.txt"), and its line
  // in the report maps it: "DIR/same-2.txt <- same.txt (file 4)". All files
  // or none are written. A warning follows for each damaged or incomplete
  // file, and for each note of the image that says data was lost.
  struct ToolTapeExtractOptions {
    std::string image;
    std::vector<int> indexes;
    std::string outputDir = ".";
    bool overwrite = false;
    ToolSoundOptions sound;
    ToolDecodeOptions decode;
  };
  int toolTapeExtract(const ToolTapeExtractOptions& options);

  // tape build: a native tape image of plain files, each named after its
  // file name; "-" is the standard input, named stdinName. Notes on the
  // standard error stream tell of a name that the tape shows otherwise
  // (other than in letter case) and of an empty file, which does not come
  // back from a tape.
  struct ToolTapeBuildOptions {
    std::string output;
    std::vector<std::string> inputs;
    std::string stdinName;
    bool overwrite = false;
  };
  void toolTapeBuild(const ToolTapeBuildOptions& options);

  // tape convert: decodes any readable image and writes its files as a
  // native tape image; a warning follows for each damaged or incomplete
  // file, which the native tape holds as a good one, and for each note of
  // the image that says data was lost. An image without files is a
  // failure.
  struct ToolTapeConvertOptions {
    std::string input;
    std::string output;
    bool overwrite = false;
    ToolSoundOptions sound;
    ToolDecodeOptions decode;
  };
  int toolTapeConvert(const ToolTapeConvertOptions& options);

  // Registers "extract", "build" and "convert" below the tape command.
  void toolAddTapeFileCommands(CLI::App *tape,
                               std::vector<ToolSubcommand>& commands);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLTAPEFILES_HPP
