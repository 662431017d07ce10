// The command line of tamrovex-tool: one function registers each
// subcommand with its options struct and the call of its work
// (ToolCommands.hpp); runTamrovexTool parses, runs the chosen one and turns
// its outcome into messages and the exit status.

#include "tool/ToolCommandLine.hpp"

#include "tool/ToolCommands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace Tamrovex {

  // A subcommand as registered: its place in the command line and the work
  // that runs when the command line chose it, returning the exit status.
  // Each registration function makes the options struct of its subcommand,
  // binds the options to its fields and hands it to the work, which keeps
  // it alive.
  struct ToolSubcommand {
    CLI::App *command;
    std::function<int()> run;
  };

  typedef std::vector<ToolSubcommand> ToolSubcommands;

  // The run of a subcommand whose work returns its exit status...
  template <typename Options>
  static std::function<int()> runOf(int (*work)(const Options&),
                                    std::shared_ptr<Options> options)
  {
    return [work, options] { return work(*options); };
  }

  // ... and of one whose work succeeds or throws.
  template <typename Options>
  static std::function<int()> runOf(void (*work)(const Options&),
                                    std::shared_ptr<Options> options)
  {
    return [work, options] {
      work(*options);
      return 0;
    };
  }

  // ------------------------------------------------------------ validators

  // A number as the user would write it ("50", "1200", "0.5").
  static std::string plainNumber(double v)
  {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%g", v);
    return buf;
  }

  // A range check whose message shows the bounds plainly (CLI::Range prints
  // floating point bounds with six decimals); NaN is in no range.
  static CLI::Validator plainRange(double lowest, double highest)
  {
    std::string range(plainNumber(lowest) + " to " + plainNumber(highest));
    return CLI::Validator(
        [=](std::string& text) -> std::string {
          double v = 0.0;
          if (!CLI::detail::lexical_cast(text, v))
            return "Value " + text + " is not a number";
          if (!(v >= lowest && v <= highest))
            return "Value " + text + " not in range " + range;
          return std::string();
        },
        "FLOAT in [" + plainNumber(lowest) + " - " + plainNumber(highest)
            + "]");
  }

  // A file number as 'tape list' shows it (CLI::PositiveNumber would print
  // the largest double in full as its bound).
  static CLI::Validator fileNumber()
  {
    return CLI::Validator(
        [](std::string& text) -> std::string {
          long long v = 0;
          if (!CLI::detail::lexical_cast(text, v))
            return "Value " + text + " is not a file number";
          if (v < 1)
            return "Value " + text + " is not a file number (1 or more)";
          return std::string();
        },
        "POSITIVE");
  }

  // A place on the tape in seconds (CLI::NonNegativeNumber would print the
  // largest double in full as its bound).
  static CLI::Validator tapeSeconds()
  {
    return CLI::Validator(
        [](std::string& text) -> std::string {
          double v = 0.0;
          if (!CLI::detail::lexical_cast(text, v))
            return "Value " + text + " is not a number of seconds";
          if (!(v >= 0.0 && v <= 1e9))
            return "Value " + text
                   + " is not a place on the tape (0 or more "
                     "seconds)";
          return std::string();
        },
        "SECONDS");
  }

  // The sample rates of 'tape render' are those whose files are tested to
  // read back. Below 22050 Hz the nearest-sample rendering moves edges by
  // up to a whole output sample, which throws periods out of the reader's
  // windows (at 11025, 13000, 17750 and 19998 Hz, for example). 96000 Hz is
  // the highest rate tested; the sound file reader refuses rates above
  // 120000 Hz.
  static const long minRenderRate = 22050L;
  static const long maxRenderRate = 96000L;

  static CLI::Validator renderRateCheck()
  {
    return CLI::Validator(
        [](std::string& value) -> std::string {
          char *end = nullptr;
          errno = 0;
          long r = std::strtol(value.c_str(), &end, 10);
          if (end == value.c_str() || *end != '\0' || errno != 0
              || r < minRenderRate || r > maxRenderRate) {
            return "the sample rate must be " + std::to_string(minRenderRate)
                   + " to " + std::to_string(maxRenderRate)
                   + " Hz (the rates "
                     "whose recordings are tested to read back), not "
                   + value;
          }
          return std::string();
        },
        std::to_string(minRenderRate) + " to " + std::to_string(maxRenderRate));
  }

  // --------------------------------------------------- options of several

  static void addSoundOptions(CLI::App *cmd, ToolSoundOptions& sound)
  {
    cmd->add_option("--channel", sound.channel,
                    "Channel of a sound file read as the tape signal")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    cmd->add_option("--min-freq", sound.minFreq,
                    "Low cut-off of the sound file filter, Hz")
        ->check(plainRange(50.0, 1200.0))
        ->capture_default_str();
    cmd->add_option("--max-freq", sound.maxFreq,
                    "High cut-off of the sound file filter, Hz")
        ->check(plainRange(1500.0, 12000.0))
        ->capture_default_str();
  }

  // --strict: the standard decoder alone, without the second reader.
  static void addDecodeOptions(CLI::App *cmd, ToolDecodeOptions& decode)
  {
    cmd->add_flag("--strict", decode.strict,
                  "Decode with the standard decoder only: damaged chunks "
                  "keep their marks, without the second reader's attempt to "
                  "read them again from the sound");
  }

  static void addForceOption(CLI::App *cmd, bool& force)
  {
    cmd->add_flag("-f,--force", force, "Replace existing output files");
  }

  // A command line error found by the tool itself, shown as CLI11 shows
  // its own.
  static int usageError(const std::string& message)
  {
    std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n",
                 toolProgramName, message.c_str());
    return 2;
  }

  // ----------------------------------------------------------------- tape

  // How many of inputs are "-", the standard input, which can be read once.
  static size_t standardInputCount(const std::vector<std::string>& inputs)
  {
    size_t n = 0;
    for (const std::string& input : inputs)
      n += (input == "-" ? 1 : 0);
    return n;
  }

  static const char *const standardInputTwiceMessage =
      "the standard input ('-') can be read only once";

  static void addTapeListCommand(CLI::App *tape, ToolSubcommands& commands)
  {
    auto options = std::make_shared<ToolTapeListOptions>();
    CLI::App *cmd = tape->add_subcommand(
        "list", "List the files of tape images, with their places in the "
                "signal (seconds)");
    cmd->add_option("images", options->images,
                    "Tape images ('-': the standard input, copied into a "
                    "temporary file first)")
        ->required();
    cmd->add_flag("--check", options->check,
                  "Exit with status 3 when a file is damaged or incomplete, "
                  "or data of the tape was lost (a warning names each place)");
    cmd->add_flag("--stats", options->stats,
                  "Print the second reader's figures of each image on the "
                  "standard error stream: stretches, recovered, "
                  "damaged-blocks, candidates, blocks-accepted, samples, "
                  "skipped");
    addDecodeOptions(cmd, options->decode);
    addSoundOptions(cmd, options->sound);
    cmd->footer("Examples:\n  tamrovex-tool tape list --channel 1 "
                "--min-freq 500 side-a.wav side-b.wav\n"
                "  unxz -c side-a.wav.xz | tamrovex-tool tape list -");
    commands.push_back({ cmd, [options] {
                          if (standardInputCount(options->images) > 1)
                            return usageError(standardInputTwiceMessage);
                          return toolTapeList(*options);
                        } });
  }

  static void addTapeExtractCommand(CLI::App *tape, ToolSubcommands& commands)
  {
    auto options = std::make_shared<ToolTapeExtractOptions>();
    CLI::App *cmd = tape->add_subcommand(
        "extract", "Write files of a tape image as plain files, under their "
                   "names");
    cmd->add_option("image", options->image, "Tape image")->required();
    cmd->add_option("indexes", options->indexes,
                    "Files to write, numbered as 'tape list' shows them "
                    "(default: all)")
        ->check(fileNumber());
    cmd->add_option("-o,--output-dir", options->outputDir,
                    "Directory to write into, made when missing ('-' is "
                    "refused: the files cannot go to the standard output)")
        ->capture_default_str();
    addForceOption(cmd, options->overwrite);
    addDecodeOptions(cmd, options->decode);
    addSoundOptions(cmd, options->sound);
    cmd->footer("Example:\n  tamrovex-tool tape extract game.tzx 2 3 "
                "-o files");
    commands.push_back({ cmd, [options] {
                          // "-" names the standard output elsewhere, never
                          // a directory to make
                          if (options->outputDir == "-")
                            return usageError(
                                "-o -: the files of a tape are written into "
                                "a directory, not to the standard output (a "
                                "directory named '-' is './-')");
                          return toolTapeExtract(*options);
                        } });
  }

  // tape build reads the standard input once, and --name names it.
  static std::string checkBuildInputs(const std::vector<std::string>& inputs,
                                      bool hasName)
  {
    size_t n = standardInputCount(inputs);
    if (n > 1)
      return standardInputTwiceMessage;
    if (hasName && n == 0)
      return "--name names the file read from the standard input ('-')";
    return std::string();
  }

  // tape build, after the checks of its inputs that CLI11 cannot make.
  static int runTapeBuild(const ToolTapeBuildOptions& options, bool hasName)
  {
    std::string problem(checkBuildInputs(options.inputs, hasName));
    if (!problem.empty())
      return usageError(problem);
    toolTapeBuild(options);
    return 0;
  }

  static void addTapeBuildCommand(CLI::App *tape, ToolSubcommands& commands)
  {
    auto options = std::make_shared<ToolTapeBuildOptions>();
    CLI::App *cmd = tape->add_subcommand(
        "build", "Make a native tape image of plain files, each named after "
                 "its file name");
    cmd->add_option("output", options->output,
                    "Tape image to write ('-': the "
                    "standard output)")
        ->required();
    cmd->add_option("files", options->inputs,
                    "Files, in tape order ('-': the "
                    "standard input)")
        ->required();
    CLI::Option *nameOption =
        cmd->add_option("--name", options->stdinName,
                        "Name of the file read from the standard input");
    addForceOption(cmd, options->overwrite);
    cmd->footer("Examples:\n  tamrovex-tool tape build game.tap loader.bas "
                "game.bin\n"
                "  make-data | tamrovex-tool tape build game.tap - --name "
                "game.bin");
    commands.push_back({ cmd, [options, nameOption] {
                          return runTapeBuild(*options,
                                              nameOption->count() > 0);
                        } });
  }

  static void addTapeConvertCommand(CLI::App *tape, ToolSubcommands& commands)
  {
    auto options = std::make_shared<ToolTapeConvertOptions>();
    CLI::App *cmd = tape->add_subcommand(
        "convert", "Decode any readable tape image and write its files as a "
                   "native tape image");
    cmd->add_option("input", options->input, "Tape image to read")->required();
    cmd->add_option("output", options->output,
                    "Tape image to write ('-': the "
                    "standard output)")
        ->required();
    addForceOption(cmd, options->overwrite);
    addDecodeOptions(cmd, options->decode);
    addSoundOptions(cmd, options->sound);
    cmd->footer("Example:\n  tamrovex-tool tape convert --channel 1 "
                "recording.wav game.tap");
    commands.push_back({ cmd, runOf(toolTapeConvert, options) });
  }

  static void addTapeRenderCommand(CLI::App *tape, ToolSubcommands& commands)
  {
    auto options = std::make_shared<ToolTapeRenderOptions>();
    CLI::App *cmd = tape->add_subcommand(
        "render", "Write the signal of any readable tape image as a mono "
                  "16-bit WAV file");
    cmd->add_option("input", options->input, "Tape image to read")->required();
    cmd->add_option("output", options->output,
                    "WAV file to write ('-': the "
                    "standard output)")
        ->required();
    cmd->add_option("--rate", options->sampleRate,
                    "Sample rate of the WAV file, Hz")
        ->check(renderRateCheck())
        ->capture_default_str();
    addForceOption(cmd, options->overwrite);
    addSoundOptions(cmd, options->sound);
    cmd->footer("Example:\n  tamrovex-tool tape render game.tap game.wav "
                "--rate 48000");
    commands.push_back({ cmd, runOf(toolTapeRender, options) });
  }

  // The picture sizes of 'tape plot': below the smallest the lanes have no
  // room for their names and marks; the largest keeps the raster (3 bytes
  // a pixel) near 120 MB.
  static const int minPlotWidth = 240;
  static const int maxPlotWidth = 10000;
  static const int minPlotHeight = 200;
  static const int maxPlotHeight = 4000;

  // tape plot, after the check of its range that CLI11 cannot make.
  static int runTapePlot(const ToolTapePlotOptions& options)
  {
    if (options.fromSeconds >= 0.0 && options.toSeconds >= 0.0
        && options.toSeconds <= options.fromSeconds)
      return usageError("--to must lie after --from");
    return toolTapePlot(options);
  }

  static void addTapePlotCommand(CLI::App *tape, ToolSubcommands& commands)
  {
    auto options = std::make_shared<ToolTapePlotOptions>();
    CLI::App *cmd = tape->add_subcommand(
        "plot", "Draw a stretch of the signal of a tape image with the "
                "decoder's reading of it (PNG or SVG); by default the first "
                "failure, or the whole tape when nothing failed");
    cmd->add_option("image", options->image, "Tape image to read")->required();
    cmd->add_option("-o,--output", options->output,
                    "Picture to write ('-': the standard output)")
        ->required();
    CLI::Option *file =
        cmd->add_option("--file", options->file,
                        "Show the chunks of this file, numbered as 'tape "
                        "list' shows them")
            ->check(fileNumber());
    CLI::Option *from =
        cmd->add_option("--from", options->fromSeconds,
                        "Start of the stretch, seconds into the image as "
                        "'tape list' gives them (default: the start)")
            ->check(tapeSeconds());
    CLI::Option *to =
        cmd->add_option("--to", options->toSeconds,
                        "End of the stretch, seconds (default: the end)")
            ->check(tapeSeconds());
    file->excludes(from);
    file->excludes(to);
    cmd->add_option("--width", options->width, "Width of the picture, pixels")
        ->check(CLI::Range(minPlotWidth, maxPlotWidth))
        ->capture_default_str();
    cmd->add_option("--height", options->height,
                    "Height of the picture, pixels")
        ->check(CLI::Range(minPlotHeight, maxPlotHeight))
        ->capture_default_str();
    cmd->add_flag("--svg", options->svg, "Write an SVG document, not a PNG");
    addForceOption(cmd, options->overwrite);
    addSoundOptions(cmd, options->sound);
    addDecodeOptions(cmd, options->decode);
    cmd->footer(
        "Examples:\n  tamrovex-tool tape plot recording.wav -o "
        "failure.png\n"
        "  tamrovex-tool tape plot recording.wav --file 3 -o file3.png\n"
        "  tamrovex-tool tape plot game.tzx --from 10 --to 12.5 "
        "--svg -o part.svg");
    commands.push_back({ cmd, [options] { return runTapePlot(*options); } });
  }

  // tape merge takes at least two recordings.
  static int runTapeMerge(const ToolTapeMergeOptions& options)
  {
    if (options.inputs.size() < 2U)
      return usageError("tape merge needs at least two recordings of the "
                        "tape");
    return toolTapeMerge(options);
  }

  static void addTapeMergeCommand(CLI::App *tape, ToolSubcommands& commands)
  {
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
    addForceOption(cmd, options->overwrite);
    addDecodeOptions(cmd, options->decode);
    addSoundOptions(cmd, options->sound);
    cmd->footer("Example:\n  tamrovex-tool tape merge -o game.tap "
                "deck-a.wav deck-b.wav deck-c.wav");
    commands.push_back({ cmd, [options] { return runTapeMerge(*options); } });
  }

  static void addTapeCommands(CLI::App& app, ToolSubcommands& commands)
  {
    CLI::App *tape = app.add_subcommand(
        "tape", "Tape images: native, TZX/TAP, EPTE and sound files");
    tape->require_subcommand(1);
    tape->footer("Examples:\n"
                 "  tamrovex-tool tape list side-a.wav side-b.wav\n"
                 "  tamrovex-tool tape convert side-a.wav side-a.tap\n"
                 "Run 'tamrovex-tool tape SUBCOMMAND --help' for details.");
    addTapeListCommand(tape, commands);
    addTapeExtractCommand(tape, commands);
    addTapeBuildCommand(tape, commands);
    addTapeConvertCommand(tape, commands);
    addTapeRenderCommand(tape, commands);
    addTapePlotCommand(tape, commands);
    addTapeMergeCommand(tape, commands);
  }

  // ------------------------------------------------------------- compress

  static void addCompressCommand(CLI::App& app, ToolSubcommands& commands)
  {
    auto options = std::make_shared<ToolCompressOptions>();
    CLI::App *cmd = app.add_subcommand(
        "compress", "Compress a whole file into the compressed stream");
    cmd->add_option("input", options->input,
                    "File to read, at most 64 MiB "
                    "('-': the standard input)")
        ->required();
    cmd->add_option("output", options->output,
                    "File to write ('-': the "
                    "standard output)")
        ->required();
    addForceOption(cmd, options->overwrite);
    cmd->footer("Examples:\n  tamrovex-tool compress data.bin data.cmp\n"
                "  tamrovex-tool compress - - < data.bin > data.cmp");
    commands.push_back({ cmd, runOf(toolCompress, options) });
  }

  static void addDecompressCommand(CLI::App& app, ToolSubcommands& commands)
  {
    auto options = std::make_shared<ToolDecompressOptions>();
    CLI::App *cmd = app.add_subcommand("decompress",
                                       "Decompress a whole compressed stream");
    cmd->add_option("input", options->input,
                    "File to read ('-': the "
                    "standard input)")
        ->required();
    cmd->add_option("output", options->output,
                    "File to write ('-': the "
                    "standard output)")
        ->required();
    addForceOption(cmd, options->overwrite);
    cmd->footer("Example:\n  tamrovex-tool decompress data.cmp "
                "data.bin");
    commands.push_back({ cmd, runOf(toolDecompress, options) });
  }

  // ---------------------------------------------------------------- state

  static void addStateDumpCommand(CLI::App *state, ToolSubcommands& commands)
  {
    auto options = std::make_shared<ToolStateDumpOptions>();
    CLI::App *cmd = state->add_subcommand(
        "dump", "List the chunks of a state file (type, length, checksum) "
                "and print configuration chunks as text lines");
    cmd->add_option("file", options->fileName, "State file")->required();
    cmd->footer("Example:\n  tamrovex-tool state dump ep128cfg.dat");
    commands.push_back({ cmd, runOf(toolStateDump, options) });
  }

  static void addStateCommands(CLI::App& app, ToolSubcommands& commands)
  {
    CLI::App *state = app.add_subcommand("state", "State files");
    state->require_subcommand(1);
    state->footer("Example:\n  tamrovex-tool state dump ep128cfg.dat");
    addStateDumpCommand(state, commands);
  }

  // -------------------------------------------------------------- program

  // The program's description, version, help footer and message form.
  static void describeProgram(CLI::App& app)
  {
    app.set_version_flag("--version", std::string(toolProgramName)
                                          + " " TAMROVEX_TOOL_VERSION);
    app.require_subcommand(1);
    app.failure_message(
        [](const CLI::App *, const CLI::Error& e) -> std::string {
          return std::string(toolProgramName) + ": " + e.what()
                 + "\nRun with --help for more information.\n";
        });
    app.footer(
        "Exit status: 0 success, 1 failure, 2 command line error, 3 written\n"
        "(tape extract, convert, merge) or listed (tape list --check), but "
        "some\n"
        "files are damaged or incomplete, or (tape list --check, extract,\n"
        "convert) the signal shows that data of the tape was lost (a chunk\n"
        "heard but not read, or missing): a warning names each place.\n"
        "Examples:\n"
        "  tamrovex-tool tape list recording.wav\n"
        "  tamrovex-tool tape extract game.tzx -o files\n"
        "  tamrovex-tool tape build game.tap loader.bas game.bin\n"
        "  tamrovex-tool tape convert recording.wav game.tap\n"
        "  tamrovex-tool tape render game.tap game.wav --rate 48000\n"
        "  tamrovex-tool tape plot recording.wav -o failure.png\n"
        "  tamrovex-tool tape merge -o game.tap deck-a.wav deck-b.wav\n"
        "  tamrovex-tool compress data.bin data.cmp\n"
        "  tamrovex-tool state dump ep128cfg.dat\n"
        "Run 'tamrovex-tool SUBCOMMAND --help' for the options of each.");
  }

  // The words before the first option that should name commands, checked
  // against the commands: "unknown command 'bogus'" (or 'tape bogus') for
  // the first that names none; empty when all are known.
  static std::string findUnknownCommand(CLI::App& app, int argc, char **argv)
  {
    CLI::App *level = &app;
    std::string path;
    for (int i = 1; i < argc; i++) {
      std::string word(argv[i]);
      if (word.empty() || word[0] == '-' || level->get_subcommands({}).empty())
        break;
      try {
        level = level->get_subcommand(word);
      }
      catch (const CLI::OptionNotFound&) {
        return "unknown command '" + path + word + "'";
      }
      path += word + " ";
    }
    return std::string();
  }

  // Parses the command line into the options structs. The exit status when
  // the program ends here (a usage error, or help or version shown), else
  // -1.
  static int parseCommandLine(CLI::App& app, int argc, char **argv)
  {
    std::string unknown(findUnknownCommand(app, argc, argv));
    if (!unknown.empty())
      return usageError(unknown);
    try {
      app.parse(argc, argv);
    }
    catch (const CLI::ParseError& e) {
      // Help and version requests end successfully (when their text could
      // be written), every other problem of the command line is a usage
      // error.
      if (app.exit(e) != 0)
        return 2;
      std::cout.flush();
      if (!std::cout) {
        std::fprintf(stderr, "%s: error writing to the standard output\n",
                     toolProgramName);
        return 1;
      }
      return 0;
    }
    return -1;
  }

  // Runs the chosen work (none: nothing) and makes sure that what it wrote
  // to the standard output got there; a failure is reported with status 1.
  static int runCommand(const std::function<int()>& run)
  {
    try {
      int status = (run ? run() : 0);
      if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw std::runtime_error("error writing to the standard output");
      return status;
    }
    catch (const std::bad_alloc&) {
      toolPrintMessage("", "out of memory");
    }
    catch (const std::exception& e) {
      toolPrintMessage("", e.what());
    }
    return 1;
  }

  int runTamrovexTool(int argc, char **argv)
  {
    CLI::App app("Tape images, state files and compressed data of the "
                 "Tamrovex Enterprise 64/128 emulator.",
                 toolProgramName);
    describeProgram(app);
    ToolSubcommands commands;
    addTapeCommands(app, commands);
    addCompressCommand(app, commands);
    addDecompressCommand(app, commands);
    addStateCommands(app, commands);
    int status = parseCommandLine(app, argc, argv);
    if (status >= 0)
      return status;
    for (const ToolSubcommand& c : commands) {
      if (*(c.command))
        return runCommand(c.run);
    }
    return runCommand(nullptr);
  }

}  // namespace Tamrovex
