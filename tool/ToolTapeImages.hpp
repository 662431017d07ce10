#ifndef TAMROVEX_TOOL_TOOLTAPEIMAGES_HPP
#define TAMROVEX_TOOL_TOOLTAPEIMAGES_HPP

#include "tape/TapeImage.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeImageReader.hpp"
#include "tool/ToolSupport.hpp"

#include <memory>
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
  // reader for damaged chunks (TapeImageReader::setSecondReader); strict gives
  // the standard decoder alone, with its damage marks and nothing more.
  struct ToolDecodeOptions {
    bool strict = false;
  };

  // --channel, --min-freq, --max-freq.
  void toolAddSoundOptions(CLI::App *cmd, ToolSoundOptions& sound);
  // --strict: the standard decoder alone, without the second reader.
  void toolAddDecodeOptions(CLI::App *cmd, ToolDecodeOptions& decode);

  // The image identified once (identifyTapeImage), with the sound options
  // as the tape editor reads a sound file (the filter on). openAs: the file
  // to open for the image when it is not the image's own name (the spooled
  // standard input). Opens the file once; throws nothing.
  TapeImage toolIdentifyImage(const std::string& image,
                              const ToolSoundOptions& sound,
                              const std::string *openAs = nullptr);

  // Runs work, which reads the identified image called image: the library's
  // fixed message gets the image's label and, when the file could not be
  // read at all, the reason that identification found.
  template <typename Work>
  void toolReadingImage(const std::string& image, const TapeImage& identified,
                        Work work)
  {
    toolFailuresNamed(toolInputLabel(image), identified.openError, work);
  }

  // Checks an identified image before it is decoded: a file that could not
  // be read (missing, a directory, no permission) fails with "error opening
  // tape file"; a sound file must have the channel of its sound options; a
  // file that no reader recognises is read as raw samples, which is said on
  // the standard error with the tape's length (the image opened for it).
  void toolCheckImage(const std::string& image, const TapeImage& identified);

  // Checks and decodes an identified image (TapeImageReader, with the second
  // reader unless decode.strict) and appends its files; returns the reader,
  // which tells the notes of no file, the statistics and the end note.
  // hooks: what else sees the load (the plot's record of the signal).
  std::unique_ptr<TapeImageReader>
  toolReadImage(TapeFiles& files, const std::string& image,
                const TapeImage& identified, const ToolDecodeOptions& decode,
                const TapeReadHooks *hooks = nullptr);
  // Identifies and reads an image, the failure naming the image.
  std::unique_ptr<TapeImageReader>
  toolReadImageNamed(TapeFiles& files, const std::string& image,
                     const ToolSoundOptions& sound,
                     const ToolDecodeOptions& decode);

  // The image's length in seconds as its reader plays it to the end: a
  // native tape's samples, a sound file's frames, and for TZX, TAP and EPTE
  // images, whose readers know their length only once played, the place
  // where the player stopped (with the pause it adds at the end). Opens the
  // image once more, and for those three plays it through (the signal
  // alone, without the decoder). Fails as openTapeFile(identified) does.
  double toolImageSeconds(const TapeImage& identified);

  // Damaged or incomplete.
  bool toolIsDamaged(const TapeFile& f);
  bool toolHasDamagedFiles(TapeFiles& files);
  // One warning per damaged or incomplete file among the chosen ones
  // (1-based numbers as listed, each once); the status that the command
  // ends with.
  int toolWarnAboutDamage(TapeFiles& files, const std::vector<int>& chosen);
  // One warning per note of the image that says data of the tape was lost,
  // those of its files (in list order) and then those that no file carries
  // (unplacedNotes: an image that gave none); the status that the command ends
  // with. A loss counts wherever it lies: a file that went missing changes what
  // the tape holds, and the numbers of the files after it.
  int toolWarnAboutLostData(const std::string& image, TapeFiles& files,
                            const std::vector<TapeFileNote>& unplacedNotes);

  // 1 ... the number of files.
  std::vector<int> toolAllFiles(TapeFiles& files);
  // The files chosen by 1-based indexes (none: all), checked: an index
  // that names no file fails naming the image.
  std::vector<int> toolChooseFiles(const std::string& image, TapeFiles& files,
                                   const std::vector<int>& indexes);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLTAPEIMAGES_HPP
