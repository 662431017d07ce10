// The JSON reports of tape list and tape merge (doc/tape-json.md), built
// with nlohmann's JSON library, which escapes and checks the strings.

#include "tool/ToolTapeJson.hpp"

#include "tapecodec/TapeRescueReader.hpp"
#include "tool/ToolSupport.hpp"
#include "tool/ToolTapeMerge.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace Tamrovex {

  using Json = nlohmann::ordered_json;

  // Goes out under "schema" in the head that documentHead builds for both reports, so a script can
  // tell by this string which of the two layouts follows.
  const char *const toolTapeListSchema = "tamrovex-tape-list";
  const char *const toolTapeMergeSchema = "tamrovex-tape-merge";

  // Seconds as the listing prints them ("%.3f"), read back, so that a
  // script gets the value the listing shows; null for none (a negative
  // place) and for what is not finite.
  static Json seconds(double t)
  {
    // Tested before formatting, so a place of -0.0001 gives null and not a rounded "-0.000".
    if (!std::isfinite(t) || t < 0.0)
      return nullptr;
    // room for the largest double in full
    char text[400];
    // 12.34567 becomes "12.346" and goes out as 12.346. The same C locale writes the text and
    // reads it back, so the decimal point matches whichever character it is.
    std::snprintf(text, sizeof(text), "%.3f", t);
    return std::strtod(text, nullptr);
  }

  // A filter frequency as it was given (a float, written with the digits
  // that it holds: 650.3 and not 650.29998779296875).
  static Json hertz(float f)
  {
    char text[64];
    // Seven significant digits drop the tail that widening a float to a double brings out; a plain
    // cast would put that tail into the report.
    std::snprintf(text, sizeof(text), "%.7g", double(f));
    return std::strtod(text, nullptr);
  }

  static const char *formatCode(TapeFileFormat format)
  {
    // There is no default label, so a compiler that checks enum switches can point out a new
    // format that has no code here. The codes are part of the report: scripts compare them as
    // text.
    switch (format) {
    case TapeFileFormat::raw:
      return "raw";
    case TapeFileFormat::native:
      return "native";
    case TapeFileFormat::tzx:
      return "tzx";
    case TapeFileFormat::tap:
      return "tap";
    case TapeFileFormat::epte:
      return "epte";
    case TapeFileFormat::soundFile:
      return "sound-file";
    // An unreadable image has no format to name; it leaves the switch for the null pointer, which
    // formatOf writes as JSON null.
    case TapeFileFormat::unreadable:
      break;
    }
    return nullptr;
  }

  static Json formatOf(const TapeImage& identified)
  {
    // The pointer must be tested first, because building a JSON string from a null char pointer is
    // undefined. Both arms are spelled as Json to give the conditional one type.
    const char *code = formatCode(identified.format);
    return (code ? Json(code) : Json(nullptr));
  }

  // How the images were read: the options that change what a reading
  // gives.
  static Json readingOptions(const ToolSoundOptions& sound,
                             const ToolDecodeOptions& decode)
  {
    // A braced list of pairs that each start with a string becomes a JSON object, and ordered_json
    // prints the keys in the order written here.
    return Json{ { "strict", decode.strict },
                 { "channel", sound.channel },
                 { "min_freq_hz", hertz(sound.minFreq) },
                 { "max_freq_hz", hertz(sound.maxFreq) } };
  }

  static Json documentHead(const char *schema, const ToolSoundOptions& sound,
                           const ToolDecodeOptions& decode)
  {
    // The std::string makes the + a concatenation instead of pointer arithmetic, and the version
    // macro has to be a string literal to join the " " before it.
    return Json{ { "schema", schema },
                 { "schema_version", toolTapeJsonSchemaVersion },
                 { "program",
                   std::string(toolProgramName) + " " TAMROVEX_TOOL_VERSION },
                 { "reading", readingOptions(sound, decode) } };
  }

  static Json notesOf(const std::vector<TapeFileNote>& notes)
  {
    // Made an array at once: a default Json is null, and without notes the report would then say
    // null instead of [].
    Json list = Json::array();
    for (const TapeFileNote& note : notes) {
      list.push_back(Json{ { "kind", tapeNoteKindCode(note.kind) },
                           { "data_lost", tapeNoteSaysDataLost(note.kind) },
                           { "at_seconds", seconds(note.timeSeconds) },
                           { "text", note.text } });
    }
    return list;
  }

  // The damage marks of a file, in the order of the listing's first line.
  static Json damageMarksOf(const TapeFile& f)
  {
    // The two marks are independent: a file with errors that also breaks off gets ["damaged",
    // "incomplete"], and a good one gets [].
    Json marks = Json::array();
    if (f.hasErrors)
      marks.push_back("damaged");
    if (!f.isComplete)
      marks.push_back("incomplete");
    return marks;
  }

  // Those and the second reader's.
  static Json marksOf(const TapeFile& f)
  {
    // Round brackets copy the array; with braces the library may take it as a list of one element
    // and nest it in another array.
    Json marks(damageMarksOf(f));
    // The second reader's mark comes last and depends on the others: a recovered file without
    // damage has ["recovered"], one still incomplete has ["incomplete", "partly-recovered"].
    if (f.isRecovered)
      marks.push_back(toolIsDamaged(f) ? "partly-recovered" : "recovered");
    return marks;
  }

  static Json listedFile(int number, const TapeFile& f)
  {
    // One entry per chunk time, in order. A time that seconds() cannot give stays in the list as
    // null, so the positions still match the chunks.
    Json data = Json::array();
    for (double t : f.dataChunkTimes)
      data.push_back(seconds(t));
    return Json{ { "number", number },
                 { "name", f.getFileName() },
                 { "length_bytes", f.fileData.size() },
                 { "marks", marksOf(f) },
                 { "header_seconds", seconds(f.headerTime) },
                 { "data_seconds", data },
                 { "failed_seconds", seconds(f.errorTime) },
                 { "notes", notesOf(f.notes) } };
  }

  static Json rescueStats(bool isEnabled, const TapeRescueStats& s)
  {
    // Whether the reader was on is told apart from the counts, so zeros from a reader that found
    // nothing to do differ from zeros of one that was off.
    return Json{ { "enabled", isEnabled },
                 { "stretches", s.stretchesTried },
                 { "recovered", s.chunksRecovered },
                 { "damaged_blocks", s.damagedBlocksTried },
                 { "candidates", s.candidatesTried },
                 { "blocks_accepted", s.blocksAccepted },
                 { "samples", s.samplesRead },
                 { "skipped", s.stretchesSkipped },
                 { "blocks_turned", s.blocksTurned } };
  }

  static bool saysDataLost(const std::vector<TapeFileNote>& notes)
  {
    for (const TapeFileNote& note : notes) {
      if (tapeNoteSaysDataLost(note.kind))
        return true;
    }
    return false;
  }

  // Whether the reading of an image holds what `tape list --check` exits
  // with status 3 for: a damaged or incomplete file, or a note that says
  // data of the tape was lost.
  static bool isDamagedImage(const TapeImageReader& reading, TapeFiles& files)
  {
    // The cheap flags and the notes that belong to no file come first; the loop below then catches
    // a file that is whole by its flags but carries a note of lost data.
    if (toolHasDamagedFiles(files) || saysDataLost(reading.getUnplacedNotes()))
      return true;
    for (int j = 0; j < files.getFileCount(); j++) {
      if (saysDataLost(files.getFile(j)->notes))
        return true;
    }
    return false;
  }

  static std::string documentText(const Json& document)
  {
    // Indented by two spaces, with non-ASCII characters left as UTF-8. The replace handler
    // matters: names and paths may hold bytes that are not valid UTF-8, and the default handler
    // would throw on them, losing the whole report.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  }

  // What the report gathers between the constructor and getText: a head fixed at the start and a
  // list that grows by one entry per image. hasSecondReader is kept because addImage is not given
  // the decoding options.
  struct ToolTapeListJson::Document {
    Json head;
    bool hasSecondReader = false;
    Json images = Json::array();
  };

  ToolTapeListJson::ToolTapeListJson(const ToolSoundOptions& sound,
                                     const ToolDecodeOptions& decode)
    : document(new Document())
  {
    document->head = documentHead(toolTapeListSchema, sound, decode);
    document->hasSecondReader = !decode.strict;
  }

  ToolTapeListJson::~ToolTapeListJson()
  {
  }

  // Entries appear in the order of the calls. files must hold the files of this image alone:
  // toolReadImage appends to the list it is given, while the numbers and the result here cover the
  // whole list.
  void ToolTapeListJson::addImage(const std::string& image,
                                  const TapeImage& identified,
                                  double lengthSeconds,
                                  const TapeImageReader& reading,
                                  TapeFiles& files)
  {
    const std::string& endNote = reading.getEndNote();
    Json entry{
      { "path", image },
      { "readable", true },
      { "error", nullptr },
      { "result", (isDamagedImage(reading, files) ? "damaged" : "good") },
      { "format", formatOf(identified) },
      { "duration_seconds", seconds(lengthSeconds) },
      { "end_note", (endNote.empty() ? Json(nullptr) : Json(endNote)) },
      { "second_reader",
        rescueStats(document->hasSecondReader, reading.getRescueStats()) },
      { "notes", notesOf(reading.getUnplacedNotes()) },
      { "files", Json::array() }
    };
    // Numbers count from 1, as toolChooseFiles expects them, so a number from the report can serve
    // as an index for tape extract.
    for (int j = 0; j < files.getFileCount(); j++)
      entry["files"].push_back(listedFile(j + 1, *(files.getFile(j))));
    document->images.push_back(std::move(entry));
  }

  // Has the same keys as addImage in the same order, with null or an empty array where nothing was
  // read, so a script need not test for a missing key. The format may still be known when the
  // reading failed later on.
  void ToolTapeListJson::addUnreadableImage(const std::string& image,
                                            const TapeImage& identified,
                                            const std::string& message)
  {
    document->images.push_back(Json{ { "path", image },
                                     { "readable", false },
                                     { "error", message },
                                     { "result", "unreadable" },
                                     { "format", formatOf(identified) },
                                     { "duration_seconds", nullptr },
                                     { "end_note", nullptr },
                                     { "second_reader", nullptr },
                                     { "notes", Json::array() },
                                     { "files", Json::array() } });
  }

  std::string ToolTapeListJson::getText() const
  {
    // Works on a copy of the head, so the stored document stays as it was and the text can be
    // asked for again after more images. "images" is added last and therefore printed last.
    Json all(document->head);
    all["images"] = document->images;
    return documentText(all);
  }

  // ---- tape merge ----

  // Recordings numbered from 1, as the report numbers them.
  static Json recordingNumbers(const std::vector<int>& recordings)
  {
    // The merge counts recordings from 0: {0, 2} is reported as [1, 3], which matches the "number"
    // of each entry under "recordings".
    Json numbers = Json::array();
    for (int r : recordings)
      numbers.push_back(r + 1);
    return numbers;
  }

  static Json mergeSource(const TapeMergeSource& source)
  {
    return Json{ { "recordings", recordingNumbers(source.recordings) },
                 { "combined", source.isCombined },
                 { "damaged", source.isDamaged } };
  }

  static const char *mergeResultCode(TapeMergeResult result)
  {
    // Unlike formatCode this never gives null: the damaged case leaves the switch and shares the
    // final return.
    switch (result) {
    case TapeMergeResult::direct:
      return "read-directly";
    case TapeMergeResult::merged:
      return "merged";
    case TapeMergeResult::damaged:
      break;
    }
    return "still-damaged";
  }

  static Json mergedFile(int number, const TapeMergedFile& m)
  {
    Json chunks = Json::array();
    for (const TapeMergeSource& c : m.chunks)
      chunks.push_back(mergeSource(c));
    // directRecording is reported only for a file read directly, again counted from 1; for a
    // merged or damaged file the key is null, and the sources under "header" and "data" tell where
    // it came from.
    const bool isDirect = (m.result == TapeMergeResult::direct);
    return Json{ { "number", number },
                 { "name", m.file.getFileName() },
                 { "length_bytes", m.file.fileData.size() },
                 { "result", mergeResultCode(m.result) },
                 { "direct_recording",
                   (isDirect ? Json(m.directRecording + 1) : Json(nullptr)) },
                 // (how the merge read it is its result and its sources)
                 { "marks", damageMarksOf(m.file) },
                 { "header",
                   (m.hasHeader ? mergeSource(m.header) : Json(nullptr)) },
                 { "data", chunks },
                 { "recordings", recordingNumbers(m.recordings) },
                 { "notes", notesOf(m.file.notes) } };
  }

  static Json mergeStats(const TapeMerge& merge)
  {
    // The first three counts come from the block combiner and the step and rescue counts from the
    // recordings' readings; the last value is computed from the merge as a whole.
    const TapeBlockCombiner::Stats& st = merge.getStats();
    TapeRecordingReading::Counts steps = merge.getStepCounts();
    return Json{ { "blocks_tried", st.blocksTried },
                 { "candidates", st.candidatesTried },
                 { "accepted", st.blocksAccepted },
                 { "step_searches", steps.stepSearches },
                 { "steps_found", steps.stepsFound },
                 { "rescue_blocks", steps.rescueBlocks },
                 { "rescue_candidates", steps.rescueCandidates },
                 { "rescue_accepted", steps.rescueAccepted },
                 { "expected_wrong", toolExpectedWrongBlocks(merge) } };
  }

  std::string toolTapeMergeJson(const std::string& output,
                                const std::vector<std::string>& recordings,
                                const std::vector<TapeMergedFile>& files,
                                const TapeMerge& merge,
                                const ToolSoundOptions& sound,
                                const ToolDecodeOptions& decode)
  {
    Json document(documentHead(toolTapeMergeSchema, sound, decode));
    document["output"] = output;
    Json inputs = Json::array();
    for (size_t i = 0; i < recordings.size(); i++)
      inputs.push_back(Json{ { "number", i + 1 }, { "path", recordings[i] } });
    document["recordings"] = inputs;
    Json merged = Json::array();
    // Once set it stays set: one file that is still damaged, or one note of lost data on a file
    // that merged well, makes the whole result "damaged".
    bool isDamaged = false;
    for (size_t i = 0; i < files.size(); i++) {
      merged.push_back(mergedFile(int(i + 1), files[i]));
      isDamaged = isDamaged || files[i].result == TapeMergeResult::damaged;
      isDamaged = isDamaged || saysDataLost(files[i].file.notes);
    }
    // Assigned after the loop that decides it but before "files", because keys are printed in the
    // order of assignment and the verdict thus stands ahead of the long list.
    document["result"] = (isDamaged ? "damaged" : "good");
    document["files"] = merged;
    document["stats"] = mergeStats(merge);
    return documentText(document);
  }

}  // namespace Tamrovex
