#include "common/Helpers.hpp"

#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/types.h>

namespace Tamrovex {

  static inline bool isWhiteSpace_(char c)
  {
    return (c == ' ' || c == '\t' || c == '\r' || c == '\n');
  }

  void stripString(std::string& s)
  {
    size_t i = 0;
    size_t j = s.length();
    // On an all-blank string i reaches the end, the second loop stops at once, and the result is
    // empty.
    while (i < j && isWhiteSpace_(s[i]))
      i++;
    while (j > i && isWhiteSpace_(s[j - 1]))
      j--;
    if (i > 0) {
      for (size_t k = i; k < j; k++)
        s[k - i] = s[k];
    }
    s.resize(j - i);
  }

  void stringToUpperCase(std::string& s)
  {
    for (size_t i = 0; i < s.length(); i++) {
      if (s[i] >= 'a' && s[i] <= 'z')
        s[i] = char(s[i] - ('a' - 'A'));
    }
  }

  void stringToLowerCase(std::string& s)
  {
    for (size_t i = 0; i < s.length(); i++) {
      if (s[i] >= 'A' && s[i] <= 'Z')
        s[i] = char(s[i] + ('a' - 'A'));
    }
  }

  void splitPath(const std::string& path, std::string& dirName,
                 std::string& baseName)
  {
    // Both outputs are cleared before path is read, so neither may be the same string as path.
    dirName.clear();
    baseName.clear();
    size_t i = path.length();
    while (i > 0) {
      char c = path[i - 1];
      if (c == '/' || c == '\\')
        break;
      i--;
    }
    // i is the length of the directory part (0 when there is no separator)
    dirName.assign(path, 0, i);
    baseName.assign(path, i, std::string::npos);
  }

  static inline bool isPathSeparator_(char c)
  {
    return (c == '/' || c == '\\' || c == ':');
  }

  // With "txt", "a" and "a." both become "a.txt", "dir/.hidden" becomes "dir/.hidden.txt", and
  // "a.b" and "dir/" stay unchanged.
  void addFileNameExtension(std::string& fileName, const char *ext)
  {
    if (!ext || ext[0] == '\0' || fileName.empty())
      return;
    size_t n = fileName.length();
    size_t i = n;
    while (i > 0) {
      char c = fileName[i - 1];
      if (c == '.' || isPathSeparator_(c))
        break;
      i--;
    }
    if (i > 0) {
      size_t pos = i - 1;  // the character that stopped the scan
      bool separatorRule = isPathSeparator_(fileName[pos]);
      if (!separatorRule) {
        // a dot
        if (pos == 0) {
          if (n == 1)
            return;  // "."
        }
        else {
          char prv = fileName[pos - 1];
          if (prv == '.' || isPathSeparator_(prv)) {
            separatorRule = true;  // "..", "dir/.", "dir/.hidden"
          }
          else if (pos != n - 1) {
            return;  // already has an extension
          }
        }
      }
      if (separatorRule && pos == n - 1)
        return;  // names a directory
    }
    if (fileName[n - 1] != '.')
      fileName += '.';
    fileName += ext;
  }

  std::string getTamrovexHomeDirectory()
  {
    std::string dirName;
    const char *s = std::getenv("HOME");
    if (s && s[0] != '\0')
      dirName = s;
    else
      dirName = ".";
    // Creation failures (mostly: the directory exists) are not errors.
    (void) mkdir(dirName.c_str(), 0700);
    // mkdir makes one level at a time, so each parent must come first. The returned path has no
    // trailing slash.
    if (dirName[dirName.length() - 1] != '/')
      dirName += '/';
    dirName += "Library";
    (void) mkdir(dirName.c_str(), 0750);
    dirName += "/Application Support";
    (void) mkdir(dirName.c_str(), 0750);
    dirName += "/tamrovex";
    (void) mkdir(dirName.c_str(), 0750);
    return dirName;
  }

  // One directory: made (and added to made), or kept when one is there
  // already.
  static int makeOneDirectory(const std::string& path, unsigned int mode,
                              std::vector<std::string> *made)
  {
    if (mkdir(path.c_str(), mode_t(mode)) == 0) {
      if (made)
        made->push_back(path);
      return 0;
    }
    int err = errno;
    struct stat st;
    if (err == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return 0;
    return err;
  }

  int makeDirectory(const std::string& path, unsigned int mode)
  {
    return makeOneDirectory(path, mode, nullptr);
  }

  int makeDirectories(const std::string& path, unsigned int mode,
                      std::string& failedPath, std::vector<std::string> *made)
  {
    size_t pos = 0;
    while ((pos = path.find('/', pos + 1)) != std::string::npos) {
      if (path[pos - 1] == '/')
        continue;  // "a//b": the empty part is no directory
      std::string part = path.substr(0, pos);
      int err = makeOneDirectory(part, mode, made);
      if (err != 0) {
        failedPath = part;
        return err;
      }
    }
    int err = (path.empty() ? ENOENT : makeOneDirectory(path, mode, made));
    if (err != 0)
      failedPath = path;
    return err;
  }

  int getRandomNumber(int& seed)
  {
    uint64_t tmp = uint64_t(uint32_t(seed)) * 742938285UL;
    // 2^31 leaves remainder 1 modulo 2^31 - 1, so adding the high part to the low 31 bits reduces
    // the product without a division. The sum fits 32 bits, and one subtraction finishes it; seed
    // 1 gives 742938285.
    uint32_t tmp2 = uint32_t(tmp & 0x7FFFFFFFUL) + uint32_t(tmp >> 31);
    if (tmp2 >= 0x80000000UL)
      tmp2 -= 0x7FFFFFFFU;
    seed = int(tmp2);
    return seed;
  }

  void setRandomSeed(int& seed, unsigned int value)
  {
    seed = int(value % 2147483646U);
    // Zero would repeat forever, so it becomes 2147483646; values 0 and 2147483646 therefore start
    // the same sequence.
    if (seed == 0)
      seed = 2147483646;
    (void) getRandomNumber(seed);
  }

  void setProcessPriority(int level)
  {
    (void) level;
  }

}  // namespace Tamrovex
