#ifndef TAMROVEX_TOOL_TOOLTAPEJSON_HPP
#define TAMROVEX_TOOL_TOOLTAPEJSON_HPP

#include "tape/TapeImage.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeImageReader.hpp"
#include "tapecodec/TapeMerge.hpp"
#include "tool/ToolTapeImages.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Tamrovex {

  // The reports of `tape list --json` and `tape merge --json` for scripts:
  // one JSON document per run, laid out as doc/tape-json.md describes (its
  // schema names and version are the constants below). Strings are written
  // as UTF-8 with every control character, quote and backslash escaped; a
  // byte of a name, path or note that is not part of valid UTF-8 becomes
  // U+FFFD. Seconds are rounded to the millisecond as the text listing
  // prints them; a place or length that is missing or not finite is null.

  extern const char *const toolTapeListSchema;   // "tamrovex-tape-list"
  extern const char *const toolTapeMergeSchema;  // "tamrovex-tape-merge"
  constexpr int toolTapeJsonSchemaVersion = 1;

  // The document of one `tape list` run, an image at a time in the order of
  // the command line.
  class ToolTapeListJson {
   public:
    ToolTapeListJson(const ToolSoundOptions& sound,
                     const ToolDecodeOptions& decode);
    ~ToolTapeListJson();

    // An image that was read: image is its name as given ("-" for the
    // standard input), lengthSeconds its length (toolImageSeconds); its files
    // and the notes, statistics and end note of its reading.
    void addImage(const std::string& image, const TapeImage& identified,
                  double lengthSeconds, const TapeImageReader& reading,
                  TapeFiles& files);
    // An image that could not be read, with the failure's message as the
    // program reports it (after "tamrovex-tool: "); identified as far as
    // identification went (TapeFileFormat::unreadable when not at all).
    void addUnreadableImage(const std::string& image,
                            const TapeImage& identified,
                            const std::string& message);

    // The document, indented, ending with a newline.
    std::string getText() const;

   private:
    struct Document;
    std::unique_ptr<Document> document;

    ToolTapeListJson(const ToolTapeListJson&) = delete;
    ToolTapeListJson& operator=(const ToolTapeListJson&) = delete;
  };

  // The document of a `tape merge` run that wrote output from recordings
  // (named as given): the merged files in tape order and the merge's
  // counts, indented, ending with a newline.
  std::string toolTapeMergeJson(const std::string& output,
                                const std::vector<std::string>& recordings,
                                const std::vector<TapeMergedFile>& files,
                                const TapeMerge& merge,
                                const ToolSoundOptions& sound,
                                const ToolDecodeOptions& decode);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLTAPEJSON_HPP
