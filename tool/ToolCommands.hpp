#ifndef TAMROVEX_TOOL_TOOLCOMMANDS_HPP
#define TAMROVEX_TOOL_TOOLCOMMANDS_HPP

#include <cstdio>
#include <string>
#include <vector>

namespace Tamrovex {

  // The work of each tamrovex-tool subcommand, on the project's libraries.
  // Every function writes its report to the standard output, throws on
  // failure (Tamrovex::Exception with the library's message, or
  // std::runtime_error naming the file) and leaves no output file behind
  // when it throws: outputs are written under temporary names and moved into
  // place at the end. Without overwrite an existing output is never
  // replaced.

  // How a sound file is read as a tape; the tape editor's defaults.
  struct ToolSoundOptions {
    int     channel = 0;
    float   minFreq = 600.0f;   // Hz
    float   maxFreq = 3000.0f;  // Hz
  };

  // Lists the files of each image with their positions in the signal.
  void toolTapeList(const std::vector<std::string>& images,
                    const ToolSoundOptions& sound);
  // Writes files of the image (1-based indexes as listed; none: all of them)
  // into outputDir under their names.
  void toolTapeExtract(const std::string& image, const std::string& outputDir,
                       const std::vector<int>& indexes, bool overwrite,
                       const ToolSoundOptions& sound);
  // A native tape image of plain files, each named after its file name.
  void toolTapeBuild(const std::string& output,
                     const std::vector<std::string>& inputs, bool overwrite);
  // Decodes any readable image and writes its files as a native tape image.
  void toolTapeConvert(const std::string& input, const std::string& output,
                       bool overwrite, const ToolSoundOptions& sound);
  // The signal of any readable image as a mono 16-bit WAV file.
  void toolTapeRender(const std::string& input, const std::string& output,
                      long sampleRate, bool overwrite,
                      const ToolSoundOptions& sound);
  // A whole file into / out of the compressed stream.
  void toolCompress(const std::string& input, const std::string& output,
                    bool overwrite);
  void toolDecompress(const std::string& input, const std::string& output,
                      bool overwrite);
  // The chunks of a state file; configuration chunks as text lines. Throws
  // after the listing when a checksum is wrong.
  void toolStateDump(const std::string& fileName);
  // Writes a configuration chunk payload to out as the lines of a text
  // configuration file (key order, an empty line at the end). Throws the
  // configuration reader's messages for a damaged payload.
  void toolPrintConfigurationChunk(const std::vector<unsigned char>& payload,
                                   std::FILE *out);

  // The whole program: command line, subcommand, messages and exit status
  // (0 success, 1 failure, 2 usage error).
  int runTamrovexTool(int argc, char **argv);

}       // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLCOMMANDS_HPP
