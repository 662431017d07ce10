// tape merge: several recordings of one tape as one native tape image.

#include "tool/ToolTapeMerge.hpp"

#include "tapecodec/TapeMerge.hpp"
#include "tapecodec/TapeOutput.hpp"
#include "tapecodec/TapeRescueReader.hpp"
#include "tool/ToolProgress.hpp"
#include "tool/ToolTapeJson.hpp"
#include "tool/ToolSubcommand.hpp"
#include "tool/ToolSupport.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace Tamrovex {

  // Recordings of a merge as the report names them: "1+3", or "missing"
  // for none.
  static std::string recordingNumbers(const std::vector<int>& recordings)
  {
    std::string s;
    // Recordings are held as indices from 0 and shown from 1, so {0, 2} gives "1+3". The plus sign
    // goes before every entry but the first, since s is empty only then.
    for (int r : recordings)
      s += (s.empty() ? "" : "+") + std::to_string(r + 1);
    return (s.empty() ? std::string("missing") : s);
  }

  // The source of one header or chunk as the report shows it: the recording numbers, then the
  // marks. Recordings {0, 2} with isCombined set give "1+3 combined". The damaged mark is left off
  // when no recording is named, so that such a source doesn't read "missing damaged".
  static std::string mergeSource(const TapeMergeSource& source)
  {
    return recordingNumbers(source.recordings)
           + (source.isCombined ? " combined" : "")
           + (source.isDamaged && !source.recordings.empty() ? " damaged" : "");
  }

  // The lines of one merged file on out: name, size and how it was read,
  // then where its header and chunks came from, then its notes.
  static void printMergedFile(std::FILE *out, int number,
                              const TapeMergedFile& m)
  {
    // Stands for any result other than direct and merged. directRecording is looked at only for a
    // direct result.
    std::string how("still damaged");
    if (m.result == TapeMergeResult::direct)
      how = "read directly (recording " + std::to_string(m.directRecording + 1)
            + ")";
    else if (m.result == TapeMergeResult::merged)
      how = "merged";
    std::fprintf(out, "%4d  %-28s %8lu bytes  %s\n", number,
                 m.file.getFileName().c_str(),
                 (unsigned long) m.file.fileData.size(), how.c_str());
    // The string from mergeSource is a temporary that lives until the end of the whole call, so
    // its c_str() may be passed here but not kept for a later statement.
    std::fprintf(out, "      header %s, data",
                 (m.hasHeader ? mergeSource(m.header).c_str() : "none"));
    for (size_t k = 0; k < m.chunks.size(); k++)
      std::fprintf(out, "%s%s", (k == 0 ? " " : ", "),
                   mergeSource(m.chunks[k]).c_str());
    // Completes "data" when the loop printed nothing, giving "header none, data none" for a file
    // with neither.
    std::fprintf(out, "%s\n", (m.chunks.empty() ? " none" : ""));
    for (const TapeFileNote& note : m.file.notes)
      std::fprintf(out, "      note: %s\n", note.text.c_str());
  }

  double toolExpectedWrongBlocks(const TapeMerge& merge)
  {
    const TapeBlockCombiner::Stats& st = merge.getStats();
    TapeRecordingReading::Counts steps = merge.getStepCounts();
    // The sum is taken in integers and divided as a double, so small merges keep their fraction.
    // For example, 32768 combination candidates, 16384 rescue candidates and 8192 step searches
    // make 32768 + 16384 + 2 * 8192 = 65536, which is 1.0 expected wrong block.
    return double(st.candidatesTried + steps.rescueCandidates
                  + 2UL * steps.stepSearches)
           / 65536.0;
  }

  // The counts of a merge, for people and for scripts: candidates are those
  // of the bit combination, rescue-candidates those of the recordings'
  // second readers (toolExpectedWrongBlocks).
  static void printMergeStats(const TapeMerge& merge)
  {
    const TapeBlockCombiner::Stats& st = merge.getStats();
    TapeRecordingReading::Counts steps = merge.getStepCounts();
    // Room for the labels and eight counts of up to 20 digits each; enlarge it when adding fields,
    // because snprintf cuts off what doesn't fit.
    char buf[400];
    std::snprintf(buf, sizeof(buf),
                  "blocks-tried=%lu candidates=%lu accepted=%lu "
                  "step-searches=%lu steps-found=%lu rescue-blocks=%lu "
                  "rescue-candidates=%lu rescue-accepted=%lu "
                  "expected-wrong=%.3g",
                  st.blocksTried, st.candidatesTried, st.blocksAccepted,
                  steps.stepSearches, steps.stepsFound, steps.rescueBlocks,
                  steps.rescueCandidates, steps.rescueAccepted,
                  toolExpectedWrongBlocks(merge));
    toolPrintMessage("merge stats: ", buf);
  }

  // The report for people: the recordings, then each merged file.
  static void printMergeReport(std::FILE *report,
                               const std::vector<std::string>& inputs,
                               const std::vector<TapeMergedFile>& files)
  {
    // These numbers are the ones that recordingNumbers uses in the lines of the files, so inputs
    // must be in the order in which the recordings were added to the merge.
    for (size_t i = 0; i < inputs.size(); i++)
      std::fprintf(report, "recording %d: %s\n", int(i + 1), inputs[i].c_str());
    for (size_t i = 0; i < files.size(); i++)
      printMergedFile(report, int(i + 1), files[i]);
  }

  // Reads every recording, merges, writes the tape, puts it in place and only then reports. A
  // merge with damaged files still leaves its tape behind; the damage shows in the warnings and
  // the returned status.
  int toolTapeMerge(const ToolTapeMergeOptions& options)
  {
    ToolOutputFile out(options.output, options.overwrite);
    TapeMerge merge;
    TapeRecordingOptions reading;
    reading.secondReader = !options.decode.strict;
    // Each recording's second reader reads as tape list reads it.
    reading.rescueCandidatesPerBlock = TapeRescueReader::maxCandidatesPerBlock;
    // Nothing here catches a failure, so a recording that cannot be read ends the merge before any
    // tape is written, whereas tape list goes on to its next image.
    for (const std::string& input : options.inputs) {
      const TapeImage image(toolIdentifyImage(input, options.sound));
      toolReadingImage(input, image, [&] {
        toolCheckImage(input, image);
        ToolProgress progress(input);
        merge.addRecording(image, reading, progress.getReporter());
      });
    }
    std::vector<TapeMergedFile> files(merge.merge());
    // Thrown ahead of the writing step, so an empty result never reaches out.place().
    if (files.empty())
      throw std::runtime_error("no files found in the recordings");
    // The TapeOutput is local to the lambda and so is destroyed before out.place() runs; keep it
    // from outliving this step.
    toolWritingFile(out, [&] {
      TapeOutput output(out.getWriteName().c_str());
      for (const TapeMergedFile& m : files)
        output.writeFile(m.file);
    });
    out.place();
    if (options.json) {
      std::fputs(toolTapeMergeJson(options.output, options.inputs, files, merge,
                                   options.sound, options.decode)
                     .c_str(),
                 stdout);
    }
    else {
      // With the tape on the standard output, the report goes beside it.
      std::FILE *report = (options.output == "-" ? stderr : stdout);
      // Sends out what stdio still holds for the standard output before the report starts, which
      // matters when the report goes to the other stream.
      std::fflush(stdout);
      printMergeReport(report, options.inputs, files);
    }
    int status = toolExitGood;
    for (size_t i = 0; i < files.size(); i++) {
      const std::string label = "file " + std::to_string(i + 1) + " ("
                                + files[i].file.getFileName() + ")";
      // A file can get this warning and those for lost data below. Either kind sets the damaged
      // status, so even a file whose result is direct or merged can cause it through its notes.
      if (files[i].result == TapeMergeResult::damaged) {
        toolPrintMessage("warning: ", label + " is still damaged");
        status = toolExitDamaged;
      }
      // Data that a recording lost and no other holds.
      for (const TapeFileNote& note : files[i].file.notes) {
        if (!tapeNoteSaysDataLost(note.kind))
          continue;
        toolPrintMessage("warning: ", label + ": data lost: " + note.text);
        status = toolExitDamaged;
      }
    }
    if (status != toolExitGood) {
      toolPrintMessage("warning: ",
                       out.getLabel()
                           + ": a native tape cannot carry the damage "
                             "marks: these files read back from it "
                             "as good ones");
    }
    if (options.stats)
      printMergeStats(merge);
    return status;
  }

  // tape merge takes at least two recordings, and the standard output
  // takes the tape or the JSON report, not both.
  static int runTapeMerge(const ToolTapeMergeOptions& options)
  {
    // The required() on the option is already met by one recording, so the minimum of two is
    // checked here, before any file is opened.
    if (options.inputs.size() < 2U)
      return toolUsageError("tape merge needs at least two recordings of the "
                            "tape");
    if (options.json && options.output == "-")
      return toolUsageError("--json writes the report to the standard "
                            "output, which -o - gives to the tape");
    return toolTapeMerge(options);
  }

  void toolAddTapeMergeCommand(CLI::App *tape, ToolSubcommands& commands)
  {
    // Shared with the callback below: the parser fills in these fields by reference after this
    // function has returned, so the callback's copy of the pointer has to keep them alive.
    auto options = std::make_shared<ToolTapeMergeOptions>();
    CLI::App *cmd = tape->add_subcommand(
        "merge", "Merge several recordings of one tape into a native tape "
                 "image, each chunk taken from a recording that reads it "
                 "correctly");
    cmd->add_option("-o,--output", options->output,
                    "Tape image to write ('-': the standard output)")
        ->required();
    cmd->add_option("recordings", options->inputs,
                    "Recordings of the same tape, at least two")
        ->required();
    cmd->add_flag("--stats", options->stats,
                  "Print the counts of the bit combination and of the "
                  "second reader on the standard error stream");
    cmd->add_flag("--json", options->json,
                  "Write the report as one JSON document on the standard "
                  "output instead (schema tamrovex-tape-merge: README, "
                  "doc/tape-json.md); not with -o -");
    toolAddForceOption(cmd, options->overwrite);
    toolAddDecodeOptions(cmd, options->decode);
    toolAddSoundOptions(cmd, options->sound);
    cmd->footer("Example:\n  tamrovex-tool tape merge -o game.tap "
                "deck-a.wav deck-b.wav deck-c.wav");
    commands.push_back({ cmd, [options] { return runTapeMerge(*options); } });
  }

}  // namespace Tamrovex
