#ifndef TAMROVEX_TOOL_TOOLFILEERROR_HPP
#define TAMROVEX_TOOL_TOOLFILEERROR_HPP

#include <exception>
#include <stdexcept>
#include <string>

namespace Tamrovex {

  // A failure of tamrovex-tool that concerns one file. The message is
  // "LABEL: WHAT", or "LABEL: WHAT: REASON" when the system gave a reason
  // (an errno value, shown as strerror() gives it), where LABEL is the file
  // name in single quotes, or "standard input" / "standard output" for "-":
  //   'x.wav': error opening tape file: No such file or directory
  class ToolFileError : public std::runtime_error {
   public:
    ToolFileError(const std::string& label, const std::string& what,
                  int err = 0);
    // A reason given as text (such as libsndfile's own message).
    ToolFileError(const std::string& label, const std::string& what,
                  const std::string& reason);
  };

  // "'name'", or "standard input" for "-".
  std::string toolInputLabel(const std::string& name);
  // "'name'", or "standard output" for "-".
  std::string toolOutputLabel(const std::string& name);

  // Why a file that a library is about to open by name cannot be read, as
  // an errno value: the libraries report fixed texts, and errno changes
  // while they try several readers, so the tool asks first. 0 when nothing
  // is wrong that can be seen from here (a FIFO or device is not opened,
  // which could block or consume input); EISDIR for a directory.
  int toolInputProblem(const std::string& name);

  // The failure e of reading the file named by label, as a ToolFileError
  // with the reason err (0: none) appended. A message that already begins
  // with the label is kept as it is.
  ToolFileError toolNamedFailure(const std::string& label,
                                 const std::exception& e, int err);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLFILEERROR_HPP
