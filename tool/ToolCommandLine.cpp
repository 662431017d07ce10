// The command line of tamrovex-tool: each command group registers its
// subcommands with their options structs and the calls of their work
// (ToolSubcommand.hpp); runTamrovexTool parses, runs the chosen one and
// turns its outcome into messages and the exit status.

#include "tool/ToolCommandLine.hpp"

#include "tool/ToolCompress.hpp"
#include "tool/ToolState.hpp"
#include "tool/ToolSubcommand.hpp"
#include "tool/ToolSupport.hpp"
#include "tool/ToolTapeFiles.hpp"
#include "tool/ToolTapeList.hpp"
#include "tool/ToolTapeMerge.hpp"
#include "tool/ToolTapePlot.hpp"
#include "tool/ToolTapeRender.hpp"

#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>

namespace Tamrovex {

  // The tape command and the subcommands of its groups, in the order that
  // the help lists them.
  static void addTapeCommands(CLI::App& app, ToolSubcommands& commands)
  {
    CLI::App *tape = app.add_subcommand(
        "tape", "Tape images: native, TZX/TAP, EPTE and sound files");
    tape->require_subcommand(1);
    tape->footer("Examples:\n"
                 "  tamrovex-tool tape list side-a.wav side-b.wav\n"
                 "  tamrovex-tool tape convert side-a.wav side-a.tap\n"
                 "Run 'tamrovex-tool tape SUBCOMMAND --help' for details.");
    toolAddTapeListCommand(tape, commands);
    toolAddTapeFileCommands(tape, commands);
    toolAddTapeRenderCommand(tape, commands);
    toolAddTapePlotCommand(tape, commands);
    toolAddTapeMergeCommand(tape, commands);
  }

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
      return toolUsageError(unknown);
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
    toolAddCompressCommands(app, commands);
    toolAddStateCommands(app, commands);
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
