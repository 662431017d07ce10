#ifndef TAMROVEX_TOOL_TOOLSUBCOMMAND_HPP
#define TAMROVEX_TOOL_TOOLSUBCOMMAND_HPP

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace Tamrovex {

  // How a command group registers its subcommands on the command line
  // (ToolCommandLine.cpp calls one registration function per group).
  //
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
  std::function<int()> toolRunOf(int (*work)(const Options&),
                                 std::shared_ptr<Options> options)
  {
    return [work, options] { return work(*options); };
  }

  // ... and of one whose work succeeds or throws.
  template <typename Options>
  std::function<int()> toolRunOf(void (*work)(const Options&),
                                 std::shared_ptr<Options> options)
  {
    return [work, options] {
      work(*options);
      return 0;
    };
  }

  // A command line error found by the tool itself, shown as CLI11 shows
  // its own; returns the exit status 2.
  int toolUsageError(const std::string& message);

  // -f, --force: replace existing output files.
  void toolAddForceOption(CLI::App *cmd, bool& force);

  // How many of inputs are "-", the standard input, which can be read once;
  // the message for more than one.
  size_t toolStandardInputCount(const std::vector<std::string>& inputs);
  extern const char *const toolStandardInputTwiceMessage;

  // A range check whose message shows the bounds plainly (CLI::Range prints
  // floating point bounds with six decimals); NaN is in no range.
  CLI::Validator toolPlainRange(double lowest, double highest);
  // A file number as 'tape list' shows it, 1 or more (CLI::PositiveNumber
  // would print the largest double in full as its bound).
  CLI::Validator toolFileNumber();

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLSUBCOMMAND_HPP
