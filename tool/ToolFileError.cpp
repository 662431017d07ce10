/*
 * Builds the messages of failures that concern one file, and finds out in advance why a named
 * input cannot be read. Both exception constructors go through one helper, so an errno value and a
 * reason given as text end up in the same form. The value from toolInputProblem() is of the kind
 * that toolNamedFailure() takes as err.
 */
#include "tool/ToolFileError.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tamrovex {

  static std::string withReason(const std::string& label,
                                const std::string& what,
                                const std::string& reason)
  {
    std::string s(label + ": " + what);
    if (!reason.empty())
      s += ": " + reason;
    return s;
  }

  ToolFileError::ToolFileError(const std::string& label,
                               const std::string& what, int err)
    : std::runtime_error(
        withReason(label, what, (err != 0 ? std::strerror(err) : "")))
  {
  }

  ToolFileError::ToolFileError(const std::string& label,
                               const std::string& what,
                               const std::string& reason)
    : std::runtime_error(withReason(label, what, reason))
  {
  }

  std::string toolInputLabel(const std::string& name)
  {
    return (name == "-" ? std::string("standard input") : "'" + name + "'");
  }

  std::string toolOutputLabel(const std::string& name)
  {
    return (name == "-" ? std::string("standard output") : "'" + name + "'");
  }

  int toolInputProblem(const std::string& name)
  {
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
      return errno;
    if (S_ISDIR(st.st_mode))
      return EISDIR;
    if (!S_ISREG(st.st_mode))
      return 0;
    // stat() needs no read permission on the file itself, so only opening it brings out an error
    // such as EACCES.
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return errno;
    close(fd);
    return 0;
  }

  ToolFileError toolNamedFailure(const std::string& label,
                                 const std::exception& e, int err)
  {
    // With label 'x.wav' and err ENOENT, the message "bad header" becomes "'x.wav': bad header: "
    // and the system's text. "'x.wav': bad header" loses its prefix here, gets it back from the
    // constructor, and err is dropped.
    std::string what(e.what());
    std::string prefix(label + ": ");
    if (what.compare(0, prefix.length(), prefix) == 0)
      return ToolFileError(label, what.substr(prefix.length()), std::string());
    return ToolFileError(label, what, err);
  }

}  // namespace Tamrovex
