#ifndef TAMROVEX_TESTS_SUPPORT_TESTFILES_HPP
#define TAMROVEX_TESTS_SUPPORT_TESTFILES_HPP

// The files of a test: a scratch directory of its own, and whole-file reads.
// Every test that needs them includes this header ("tests/support/...").

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace TestFiles {

  // A new, unique directory below $TMPDIR (or /tmp), removed with all it
  // holds when the object goes, even where the test took write or read
  // permission away. Throws std::runtime_error when it cannot be made.
  class TempDir {
   public:
    TempDir()
    {
      const char *base = std::getenv("TMPDIR");
      std::string name = std::string(base && base[0] ? base : "/tmp")
                         + "/tamrovex-test-XXXXXX";
      if (!mkdtemp(&name[0]))
        throw std::runtime_error("mkdtemp failed for " + name);
      path_ = name;
    }
    ~TempDir()
    {
      std::error_code ec;
      makeRemovable_(path_);
      std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The directory, without a "/" at the end.
    const std::string& path() const
    {
      return path_;
    }
    // The path of a file (or directory) in it.
    std::string operator/(const std::string& name) const
    {
      return path_ + "/" + name;
    }

   private:
    static void makeRemovable_(const std::filesystem::path& p)
    {
      namespace fs = std::filesystem;
      std::error_code ec;
      if (!fs::is_directory(fs::symlink_status(p, ec)))
        return;
      fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
      for (const fs::directory_entry& e : fs::directory_iterator(p, ec))
        makeRemovable_(e.path());
    }
    std::string path_;
  };

  // Whether the name leads to a file or directory (links are followed: a
  // link to nothing is no file).
  inline bool fileExists(const std::string& fileName)
  {
    std::error_code ec;
    return std::filesystem::exists(fileName, ec);
  }

  // The whole file, byte for byte. Throws std::runtime_error ("cannot open
  // NAME", "cannot read NAME") when it is missing or unreadable.
  inline std::string readFileText(const std::string& fileName)
  {
    std::FILE *f = std::fopen(fileName.c_str(), "rb");
    if (!f)
      throw std::runtime_error("cannot open " + fileName);
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
      s.append(buf, n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
      throw std::runtime_error("cannot read " + fileName);
    return s;
  }

  // The same as bytes.
  inline std::vector<uint8_t> readFileBytes(const std::string& fileName)
  {
    std::string s(readFileText(fileName));
    return std::vector<uint8_t>(s.begin(), s.end());
  }

}  // namespace TestFiles

#endif  // TAMROVEX_TESTS_SUPPORT_TESTFILES_HPP
