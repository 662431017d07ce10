/*
 * Helpers with which the command groups check their command lines and word the errors. The two
 * validators follow CLI11's convention: an empty string accepts the value, other text is the
 * message that refuses it. toolUsageError() serves checks made after parsing, and its result is
 * meant to be returned as the exit status.
 */
#include "tool/ToolSubcommand.hpp"

#include "tool/ToolSupport.hpp"

#include <cstdio>

namespace Tamrovex {

  const char *const toolStandardInputTwiceMessage =
      "the standard input ('-') can be read only once";

  int toolUsageError(const std::string& message)
  {
    std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n",
                 toolProgramName, message.c_str());
    return 2;
  }

  void toolAddForceOption(CLI::App *cmd, bool& force)
  {
    cmd->add_flag("-f,--force", force, "Replace existing output files");
  }

  size_t toolStandardInputCount(const std::vector<std::string>& inputs)
  {
    size_t n = 0;
    for (const std::string& input : inputs)
      n += (input == "-" ? 1 : 0);
    return n;
  }

  // A number as the user would write it ("50", "1200", "0.5").
  static std::string plainNumber(double v)
  {
    char buf[32];
    // %g keeps six significant digits, so a bound of 1234567 would be shown as 1.23457e+06.
    std::snprintf(buf, sizeof(buf), "%g", v);
    return buf;
  }

  CLI::Validator toolPlainRange(double lowest, double highest)
  {
    std::string range(plainNumber(lowest) + " to " + plainNumber(highest));
    // The bounds and the text are captured by value, since the validator outlives this call.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
          double v = 0.0;
          if (!CLI::detail::lexical_cast(text, v))
            return "Value " + text + " is not a number";
          // Comparisons with NaN are false, so the negated test refuses it; testing v < lowest ||
          // v > highest would let it through.
          if (!(v >= lowest && v <= highest))
            return "Value " + text + " not in range " + range;
          return std::string();
        },
        "FLOAT in [" + plainNumber(lowest) + " - " + plainNumber(highest)
            + "]");
  }

  CLI::Validator toolFileNumber()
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

}  // namespace Tamrovex
