#ifndef TAMROVEX_TOOL_TOOLTAPEIMAGES_HPP
#define TAMROVEX_TOOL_TOOLTAPEIMAGES_HPP

#include "tape/Tape.hpp"
#include "tapecodec/TapeFile.hpp"

#include <string>
#include <vector>

namespace CLI {
  class App;
}  // namespace CLI

namespace Tamrovex {

  // How the tape commands read an image: the options they share, the
  // checks before the decoder runs, and the warnings about what it read.

  // How a sound file is read as a tape; the tape editor's defaults.
  struct ToolSoundOptions {
    int channel = 0;
    float minFreq = 600.0f;   // Hz
    float maxFreq = 3000.0f;  // Hz
  };

  // How list, extract and convert decode: by default with the second
  // reader for damaged chunks (TapeFiles::setSecondReader); strict gives
  // the standard decoder alone, with its damage marks and nothing more.
  struct ToolDecodeOptions {
    bool strict = false;
  };

  // --channel, --min-freq, --max-freq.
  void toolAddSoundOptions(CLI::App *cmd, ToolSoundOptions& sound);
  // --strict: the standard decoder alone, without the second reader.
  void toolAddDecodeOptions(CLI::App *cmd, ToolDecodeOptions& decode);

  // The native reader, last of the readers tried, takes any file that
  // opens; a directory opens too on this system, with a huge length, and
  // would be decoded for ever. It is refused like a file that cannot be
  // opened: "error opening tape file".
  void toolCheckNotDirectory(const std::string& image);

  // Checks an image before it is decoded, and identifies it: the reader
  // that recognises it must take it (its refusal is the failure), a sound
  // file must have the channel asked for, and a file that no reader
  // recognises is read as raw samples, which is said on the standard error
  // with the tape's length. openAs: the file to open for the image when it
  // is not the image's own name (the spooled standard input).
  TapeFileFormat toolCheckImage(const std::string& image,
                                const ToolSoundOptions& sound,
                                const std::string *openAs = nullptr);

  // Checks and decodes an image into files (appended). hooks: what else
  // sees the load (the plot's record of the signal). openAs: see
  // toolCheckImage.
  TapeFileFormat toolReadImage(TapeFiles& files, const std::string& image,
                               const ToolSoundOptions& sound,
                               const ToolDecodeOptions& decode,
                               const TapeReadHooks *hooks = nullptr,
                               const std::string *openAs = nullptr);
  // toolReadImage with the failure naming the image.
  TapeFileFormat toolReadImageNamed(TapeFiles& files, const std::string& image,
                                    const ToolSoundOptions& sound,
                                    const ToolDecodeOptions& decode,
                                    const std::string *openAs = nullptr);

  // Damaged or incomplete.
  bool toolIsDamaged(const TapeFile& f);
  bool toolHasDamagedFiles(TapeFiles& files);
  // One warning per damaged or incomplete file among the chosen ones
  // (1-based numbers as listed, each once); the status that the command
  // ends with.
  int toolWarnAboutDamage(TapeFiles& files, const std::vector<int>& chosen);
  // One warning per note of the image that says data of the tape was lost,
  // those of its files (in list order) and then those that no file carries
  // (an image that gave none); the status that the command ends with. A
  // loss counts wherever it lies: a file that went missing changes what
  // the tape holds, and the numbers of the files after it.
  int toolWarnAboutLostData(const std::string& image, TapeFiles& files);

  // 1 ... the number of files.
  std::vector<int> toolAllFiles(TapeFiles& files);
  // The files chosen by 1-based indexes (none: all), checked: an index
  // that names no file fails naming the image.
  std::vector<int> toolChooseFiles(const std::string& image, TapeFiles& files,
                                   const std::vector<int>& indexes);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLTAPEIMAGES_HPP
