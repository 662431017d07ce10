// Fuzz target: the ROM archive reader (the decompressed content of a ROM
// package, doc/rom-package.md). Whatever the input, unpacking may only
// create plain files directly in the ROM directory, with cleaned names, and
// a rejected archive leaves no file at all.

#include "installer/ROMPackage.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

  std::string tempRoot;

  void removeTempRoot()
  {
    // the ROM directory is emptied after every input
    rmdir((tempRoot + "/roms").c_str());
    rmdir(tempRoot.c_str());
  }

  const std::string& romDirectory()
  {
    static std::string dir;
    if (dir.empty()) {
      char t[] = "/tmp/fuzz-rom-archive-XXXXXX";
      if (!mkdtemp(t))
        std::abort();
      tempRoot = t;
      std::atexit(&removeTempRoot);
      dir = std::string(t) + "/roms";
      if (mkdir(dir.c_str(), 0755) != 0)
        std::abort();
    }
    return dir;
  }

  bool cleanName(const std::string& n)
  {
    if (n.empty() || n.size() > 28 || n[0] == '.')
      return false;
    for (char c : n) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '-' || c == '.' || c == '_')) {
        return false;
      }
    }
    return true;
  }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string& dir = romDirectory();
  std::vector<uint8_t> archive(data, data + size);
  bool rejected = false;
  try {
    Tamrovex::writeROMArchive(archive, dir + "/");
  }
  catch (std::exception&) {
    rejected = true;
  }
  // the ROM directory holds only plain files with cleaned names, and its
  // parent holds nothing but the ROM directory
  DIR *d = opendir(dir.c_str());
  if (!d)
    std::abort();
  std::vector<std::string> names;
  while (struct dirent *e = readdir(d)) {
    std::string n(e->d_name);
    if (n != "." && n != "..")
      names.push_back(n);
  }
  closedir(d);
  if (rejected && !names.empty())
    std::abort();
  for (const std::string& n : names) {
    std::string p = dir + "/" + n;
    struct stat st;
    if (!cleanName(n) || lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      std::abort();
    std::remove(p.c_str());
  }
  std::string parent = dir.substr(0, dir.size() - 5);
  d = opendir(parent.c_str());
  if (!d)
    std::abort();
  int entries = 0;
  while (struct dirent *e = readdir(d)) {
    std::string n(e->d_name);
    if (n != "." && n != "..")
      entries++;
  }
  closedir(d);
  if (entries != 1)
    std::abort();
  return 0;
}
