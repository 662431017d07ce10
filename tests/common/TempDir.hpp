#ifndef TAMROVEX_TESTS_COMMON_TEMPDIR_HPP
#define TAMROVEX_TESTS_COMMON_TEMPDIR_HPP

// A unique temporary directory for one test, removed with its contents.
#include <cstdlib>
#include <ftw.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

class TempDir {
 public:
  TempDir()
  {
    const char *t = std::getenv("TMPDIR");
    std::string s =
        std::string(t && t[0] ? t : "/tmp") + "/tamrovex-test-XXXXXX";
    if (!mkdtemp(&s[0]))
      throw std::runtime_error("mkdtemp failed");
    path_ = s;
  }
  ~TempDir()
  {
    nftw(path_.c_str(), &removeOne_, 16, FTW_DEPTH | FTW_PHYS);
  }
  const std::string& path() const
  {
    return path_;
  }
  std::string operator/(const std::string& name) const
  {
    return path_ + "/" + name;
  }

 private:
  static int removeOne_(const char *p, const struct stat *, int, struct FTW *)
  {
    std::remove(p);
    return 0;
  }
  std::string path_;
};

#endif
