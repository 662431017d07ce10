#ifndef TAMROVEX_INSTALLER_INSTALLDIRECTORY_HPP
#define TAMROVEX_INSTALLER_INSTALLDIRECTORY_HPP

#include <string>
#include <vector>

// The installation directory: its name as the installer stores it, and the
// directory tree created below it.

namespace Tamrovex {

  // Drops trailing "/" characters while the text is at least two characters
  // long, so "/tmp/x///" gives "/tmp/x" and a lone "/" stays.
  std::string trimInstallDirectory(const std::string& dirName);

  // An absolute name (or an empty one) is returned unchanged. A relative
  // one is joined to the working directory, lexically: the working
  // directory as the shell names it ($PWD, when that is an absolute name
  // without "." or ".." parts that names the working directory; else
  // getcwd()), then "/" and the relative name without its "." and empty
  // parts ("." alone gives the working directory). Symbolic links are not
  // resolved and ".." parts are kept, so the system still resolves them as
  // it would have resolved the relative name. When the working directory
  // cannot be found the name stays relative.
  std::string absoluteInstallDirectory(const std::string& dirName);

  struct InstallDirectoryTree {
    // false when the installation directory itself could not be created,
    // is not a directory or cannot be written into: nothing can be
    // installed then
    bool installDirectoryUsable;
    // one message per directory that failed, naming it, for example
    // "'/a/file': exists and is not a directory" or "'/a/b/roms': cannot
    // create directory: Permission denied"
    std::vector<std::string> failures;
  };

  // Creates dirName (without a trailing "/", as trimInstallDirectory gives
  // it), with any missing parent directories, and the fixed tree below it,
  // every directory with mode 0755. Existing directories (also through a
  // symbolic link) are no error. The tree below is not attempted when the
  // installation directory is not usable; a failing directory of the tree
  // does not stop the others.
  InstallDirectoryTree createInstallDirectoryTree(const std::string& dirName);

}  // namespace Tamrovex

#endif  // TAMROVEX_INSTALLER_INSTALLDIRECTORY_HPP
