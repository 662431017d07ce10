#ifndef TAMROVEX_COMMON_HELPERS_HPP
#define TAMROVEX_COMMON_HELPERS_HPP

#include <string>
#include <vector>

namespace Tamrovex {

  // Removes leading and trailing white space, which is exactly space, tab,
  // CR and LF (form feed and vertical tab are kept). A string of only white
  // space becomes empty.
  void stripString(std::string& s);
  // ASCII letters only; bytes >= 128 and the locale are left alone.
  void stringToUpperCase(std::string& s);
  void stringToLowerCase(std::string& s);
  // Splits at the last '/' or '\' (a colon is not a separator): dirName
  // keeps the separator, baseName gets the rest. Without a separator
  // dirName is empty and baseName is the whole path.
  void splitPath(const std::string& path, std::string& dirName,
                 std::string& baseName);
  // Appends "." + ext unless the name already has an extension or names a
  // directory (ends in '/', '\' or ':', or is ".", "..", "dir/."); a name
  // ending in '.' just gets ext ("game." -> "game.tap"). A null or empty ext,
  // or an empty name, changes nothing.
  void addFileNameExtension(std::string& fileName, const char *ext);
  // "$HOME/Library/Application Support/tamrovex" ("." when HOME is unset or
  // empty), creating each level on the way; creation failures are ignored
  // and the path is returned all the same. No trailing separator.
  std::string getTamrovexHomeDirectory();
  // Makes the directory path with mode (less the umask), or keeps one that
  // is there already (also through a link). Returns 0 or the errno of the
  // failure: EEXIST when something that is not a directory stands there.
  int makeDirectory(const std::string& path, unsigned int mode);
  // Makes path and every missing directory above it, outermost first, each
  // with mode (less the umask); an existing directory, also through a link,
  // is kept ("a//b" has no empty part). Returns 0, or the errno of the first
  // failure with failedPath naming that directory: EEXIST when something
  // that is not a directory stands there. made (may be null) gets the
  // directories made, outermost first, also when a later one fails.
  int makeDirectories(const std::string& path, unsigned int mode,
                      std::string& failedPath,
                      std::vector<std::string> *made = nullptr);
  // Multiplicative congruential generator, modulus 2^31 - 1, multiplier
  // 742938285. Stores the new state in seed and returns it; a state in
  // 1 ... 2147483646 stays in that range.
  int getRandomNumber(int& seed);
  // seed = value mod 2147483646 (0 becomes 2147483646), then one advance.
  void setRandomSeed(int& seed, unsigned int value);
  // Does nothing on this platform.
  void setProcessPriority(int level);

}  // namespace Tamrovex

#endif  // TAMROVEX_COMMON_HELPERS_HPP
