// tape extract, build and convert: the files of tapes as plain files.

#include "tool/ToolTapeFiles.hpp"

#include "common/Helpers.hpp"
#include "tool/ToolSubcommand.hpp"
#include "tool/ToolSupport.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>

#include <unistd.h>

namespace Tamrovex {

  // The names that extract writes the chosen files under: a name already
  // used in this extraction gets the first free suffix "-2", "-3"... before
  // its extension ("same.txt", "same-2.txt"), free meaning neither written
  // nor the name of another chosen file.
  static std::vector<std::string>
  extractNames(const std::vector<std::string>& tapeNames)
  {
    // Starting with all the tape's names keeps a suffixed name from taking that of a later file.
    // For "same.txt", "same.txt", "same-2.txt" the second file finds "same-2.txt" taken and
    // becomes "same-3.txt", and the third keeps its own name.
    std::set<std::string> taken(tapeNames.begin(), tapeNames.end());
    std::set<std::string> used;
    std::vector<std::string> names;
    for (const std::string& name : tapeNames) {
      if (used.insert(name).second) {
        names.push_back(name);
        continue;
      }
      // The suffix goes before the last dot, so "a.b.c" gives "a.b-2.c". A leading dot does not
      // start an extension: ".cfg" gives ".cfg-2". With no dot the suffix goes at the end, where
      // name.substr(dot) is empty.
      size_t dot = name.rfind('.');
      if (dot == 0 || dot == std::string::npos)
        dot = name.length();
      std::string candidate;
      for (int k = 2; true; k++) {
        candidate =
            name.substr(0, dot) + "-" + std::to_string(k) + name.substr(dot);
        if (taken.count(candidate) == 0 && used.count(candidate) == 0)
          break;
      }
      // Recorded so that a third file of the same name moves on to the next number.
      used.insert(candidate);
      taken.insert(candidate);
      names.push_back(candidate);
    }
    return names;
  }

  // Makes dir and its missing parents; the ones made are appended to
  // created, deepest last.
  static void makeDirectories(const std::string& dir,
                              std::vector<std::string>& created)
  {
    std::string failed;
    // The helper has the same name as this function; the four arguments select it. It reports the
    // path that failed, which can be a parent of dir, and the messages below name that path.
    int err = Tamrovex::makeDirectories(dir, 0777U, failed, &created);
    // Has its own text because the system's reason for EEXIST would not say that the thing in the
    // way is not a directory.
    if (err == EEXIST)
      throw ToolFileError(toolOutputLabel(failed),
                          "exists and is not a directory");
    if (err != 0)
      throw ToolFileError(toolOutputLabel(failed), "cannot create directory",
                          err);
  }

  int toolTapeExtract(const ToolTapeExtractOptions& options)
  {
    const std::string& image = options.image;
    TapeFiles files;
    // Kept until the end of the function, which asks it for the notes that belong to no file.
    std::unique_ptr<TapeImageReader> reading(
        toolReadImageNamed(files, image, options.sound, options.decode));
    // These are file numbers counted from 1, as the user types them, while TapeFiles counts from
    // 0; hence the "- 1" in the calls below.
    std::vector<int> chosen(toolChooseFiles(image, files, options.indexes));
    std::vector<std::string> tapeNames;
    tapeNames.reserve(chosen.size());
    for (int index : chosen)
      tapeNames.push_back(files.getFile(index - 1)->getFileName());
    // chosen, tapeNames and names run in parallel: index i means the same file in all three, and
    // later in outputs too.
    std::vector<std::string> names(extractNames(tapeNames));
    std::string dir(options.outputDir.empty() ? std::string(".")
                                              : options.outputDir);
    // Directories are made after the image was read and the choice of files checked, so a failure
    // in those steps leaves no new directory behind.
    std::vector<std::string> createdDirs;
    makeDirectories(dir, createdDirs);
    // dir cannot be empty here, since an empty option became ".", so reading its last character is
    // valid. "files" becomes "files/", and "/" stays as it is.
    if (dir[dir.length() - 1] != '/')
      dir += '/';
    // Every file is written before any is placed, and the placed ones are
    // removed again (with the directories made for them) when a later one
    // fails, so the command writes all or nothing.
    std::vector<std::unique_ptr<ToolOutputFile>> outputs;
    try {
      for (size_t i = 0; i < chosen.size(); i++) {
        // Names come from the tape: only a-z 0-9 . - _ remain, but "." and
        // ".." would still name directories.
        if (names[i] == "." || names[i] == "..")
          throw ToolFileError(toolOutputLabel(dir + names[i]),
                              "invalid file name");
        // The object must outlive this loop: its destructor would remove the temporary file before
        // the second loop could place it. It is held by pointer because ToolOutputFile cannot be
        // copied. Without overwrite an existing target makes the constructor throw, at a point
        // where nothing has been placed.
        outputs.emplace_back(
            new ToolOutputFile(dir + names[i], options.overwrite));
        ToolOutputFile& out = *(outputs.back());
        toolWritingFile(out, [&] {
          files.exportFile(chosen[i] - 1, out.getWriteName().c_str(), true);
        });
      }
      // Starts once all exports have succeeded, so an export that fails leaves no target to take
      // back.
      for (size_t i = 0; i < outputs.size(); i++)
        outputs[i]->place();
    }
    catch (...) {
      for (size_t i = 0; i < outputs.size(); i++)
        outputs[i]->removePlaced();
      // Destroying the outputs removes the temporary files that were not placed. This has to come
      // before the rmdir() calls, which fail on a directory that is not empty.
      outputs.clear();
      // Goes backwards because parents come first in the list: with "a" and "a/b" made, "a/b" must
      // go before "a". The index is compared before it is decremented, so the unsigned value ends
      // the loop at 0 instead of wrapping. The result is ignored, so that the original failure is
      // the one reported.
      for (size_t i = createdDirs.size(); i-- > 0;)
        (void) rmdir(createdDirs[i].c_str());
      throw;
    }
    // Printed after all files are in place, so the report does not name a file that a failure took
    // back.
    for (size_t i = 0; i < outputs.size(); i++) {
      // A file that got a suffix is shown with its name on the tape: the second "same.txt", being
      // file 3, gives "files/same-2.txt <- same.txt (file 3)".
      if (names[i] == tapeNames[i]) {
        std::printf("%s\n", outputs[i]->getTargetName().c_str());
      }
      else {
        std::printf("%s <- %s (file %d)\n", outputs[i]->getTargetName().c_str(),
                    tapeNames[i].c_str(), chosen[i]);
      }
    }
    // A statement of its own, since the order in which function arguments are evaluated is not
    // fixed: this way the damage warnings come before those about lost data. Damage is looked for
    // in the chosen files only.
    int status = toolWarnAboutDamage(files, chosen);
    return toolWorseStatus(
        status,
        toolWarnAboutLostData(image, files, reading->getUnplacedNotes()));
  }

  // Tells, for file number of a tape being built, when the name it will be
  // shown under differs from the name it was given other than in letter
  // case, and that an empty file does not come back.
  static void describeImportedFile(int number, const std::string& given,
                                   const TapeFile& f)
  {
    // Just the given name is lowered: "GAME.BIN" shown as "game.bin" is no difference worth a
    // note.
    std::string givenLower(given);
    stringToLowerCase(givenLower);
    std::string label("file " + std::to_string(number) + " '" + given + "'");
    // The given name is empty for the standard input without --name, and then there is nothing to
    // compare.
    if (!given.empty() && givenLower != f.getFileName()) {
      toolPrintMessage(
          "note: ",
          label + " is named '" + f.getFileName()
              + "' on the tape (only letters, digits, '.', '-' and '_', "
                "at most 28 characters)");
    }
    if (f.fileData.empty()) {
      toolPrintMessage("warning: ", label
                                        + " is empty: an empty file does not "
                                          "come back from a tape");
    }
  }

  void toolTapeBuild(const ToolTapeBuildOptions& options)
  {
    const std::vector<std::string>& inputs = options.inputs;
    const std::string& stdinName = options.stdinName;
    // Comes before the inputs are read, so an existing target is refused at once. When an input
    // fails later, the destructor removes the temporary file.
    ToolOutputFile out(options.output, options.overwrite);
    TapeFiles files;
    for (size_t i = 0; i < inputs.size(); i++) {
      const std::string& input = inputs[i];
      // Stands for the standard input; for a named file splitPath() below replaces it with the
      // last part of the path.
      std::string given(stdinName);
      if (input == "-") {
        // The library reads files by name; the system gives the standard
        // input one.
        toolReadingFile(input, [&] { files.importFile("/dev/stdin"); });
        // The file just imported is the last one. It gets the name from --name, as the path used
        // to open it says nothing about the data.
        files.getFile(files.getFileCount() - 1)->setFileName(stdinName);
      }
      else {
        toolReadingFile(input, [&] { files.importFile(input.c_str()); });
        std::string dirName;
        splitPath(input, dirName, given);
      }
      // Called after the import, because it compares the given name with the one the tape file
      // ended up with, and looks at the data it holds.
      describeImportedFile(int(i + 1), given,
                           *(files.getFile(files.getFileCount() - 1)));
    }
    // The library needs a file it can open by name, also when the output is "-": getWriteName()
    // then gives a scratch file, which place() copies to the standard output.
    toolWritingFile(
        out, [&] { files.writeTapeImage(out.getWriteName().c_str(), true); });
    out.place();
  }

  int toolTapeConvert(const ToolTapeConvertOptions& options)
  {
    const std::string& input = options.input;
    // Made first, so that an output that cannot be created fails before a possibly long decoding.
    ToolOutputFile out(options.output, options.overwrite);
    TapeFiles files;
    std::unique_ptr<TapeImageReader> reading(
        toolReadImageNamed(files, input, options.sound, options.decode));
    // An image that gives nothing is almost certainly not what was meant
    // (silence, a recording of something else, a wrong channel).
    if (files.getFileCount() == 0)
      throw ToolFileError(toolInputLabel(input), "no files found");
    toolWritingFile(
        out, [&] { files.writeTapeImage(out.getWriteName().c_str(), true); });
    out.place();
    // The tape is already in place: damage changes the exit status and brings warnings, but does
    // not withhold the output.
    int status = toolWarnAboutDamage(files, toolAllFiles(files));
    // status covers damaged files alone at this point, so lost data by itself does not bring this
    // warning.
    if (status != toolExitGood) {
      toolPrintMessage(
          "warning: ",
          out.getLabel()
              + ": a native tape cannot "
                "carry the damage marks: these files read back from it as "
                "good ones");
    }
    return toolWorseStatus(
        status,
        toolWarnAboutLostData(input, files, reading->getUnplacedNotes()));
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
        ->check(toolFileNumber());
    // The help shows the value that outputDir holds now as the default.
    cmd->add_option("-o,--output-dir", options->outputDir,
                    "Directory to write into, made when missing ('-' is "
                    "refused: the files cannot go to the standard output)")
        ->capture_default_str();
    toolAddForceOption(cmd, options->overwrite);
    toolAddDecodeOptions(cmd, options->decode);
    toolAddSoundOptions(cmd, options->sound);
    cmd->footer("Example:\n  tamrovex-tool tape extract game.tzx 2 3 "
                "-o files");
    // A lambda instead of toolRunOf(), because the directory name is checked before the work
    // starts. Both ways out give an exit status.
    commands.push_back({ cmd, [options] {
                          // "-" names the standard output elsewhere, never
                          // a directory to make
                          if (options->outputDir == "-")
                            return toolUsageError(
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
    // Exactly one "-" passes with or without --name, and none passes without it. An empty result
    // means that there is no problem.
    size_t n = toolStandardInputCount(inputs);
    if (n > 1)
      return toolStandardInputTwiceMessage;
    if (hasName && n == 0)
      return "--name names the file read from the standard input ('-')";
    return std::string();
  }

  // tape build, after the checks of its inputs that CLI11 cannot make.
  static int runTapeBuild(const ToolTapeBuildOptions& options, bool hasName)
  {
    // Checked before toolTapeBuild() creates its output, so a usage error touches no file.
    std::string problem(checkBuildInputs(options.inputs, hasName));
    if (!problem.empty())
      return toolUsageError(problem);
    toolTapeBuild(options);
    return 0;
  }

  static void addTapeBuildCommand(CLI::App *tape, ToolSubcommands& commands)
  {
    auto options = std::make_shared<ToolTapeBuildOptions>();
    CLI::App *cmd = tape->add_subcommand(
        "build", "Make a native tape image of plain files, each named after "
                 "its file name");
    // CLI11 fills positional arguments in the order they are added, so output must come before
    // files, which takes the rest: "game.tap loader.bas game.bin" gives one output and two inputs.
    cmd->add_option("output", options->output,
                    "Tape image to write ('-': the "
                    "standard output)")
        ->required();
    cmd->add_option("files", options->inputs,
                    "Files, in tape order ('-': the "
                    "standard input)")
        ->required();
    // The option is kept because stdinName alone cannot tell a missing --name from an empty one.
    CLI::Option *nameOption =
        cmd->add_option("--name", options->stdinName,
                        "Name of the file read from the standard input");
    toolAddForceOption(cmd, options->overwrite);
    cmd->footer("Examples:\n  tamrovex-tool tape build game.tap loader.bas "
                "game.bin\n"
                "  make-data | tamrovex-tool tape build game.tap - --name "
                "game.bin");
    commands.push_back({ cmd, [options, nameOption] {
                          // count() is asked when the command runs; at registration nothing has
                          // been parsed yet and it would be 0.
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
    toolAddForceOption(cmd, options->overwrite);
    toolAddDecodeOptions(cmd, options->decode);
    toolAddSoundOptions(cmd, options->sound);
    cmd->footer("Example:\n  tamrovex-tool tape convert --channel 1 "
                "recording.wav game.tap");
    // toolTapeConvert returns int, which selects the toolRunOf() that passes the status on, so 3
    // for damaged files reaches the caller.
    commands.push_back({ cmd, toolRunOf(toolTapeConvert, options) });
  }

  void toolAddTapeFileCommands(CLI::App *tape, ToolSubcommands& commands)
  {
    addTapeExtractCommand(tape, commands);
    addTapeBuildCommand(tape, commands);
    addTapeConvertCommand(tape, commands);
  }

}  // namespace Tamrovex
