#ifndef TAMROVEX_TESTS_COMMON_FILESIZELIMIT_HPP
#define TAMROVEX_TESTS_COMMON_FILESIZELIMIT_HPP

// Makes file writes beyond limitBytes fail (EFBIG) for the lifetime of the
// object; unlike permissions this also stops root. SIGXFSZ is ignored
// meanwhile, so the failing write returns an error instead of killing the
// process.
#include <csignal>
#include <sys/resource.h>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limitBytes)
  {
    getrlimit(RLIMIT_FSIZE, &old);
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit r = old;
    r.rlim_cur = limitBytes;
    ok = (setrlimit(RLIMIT_FSIZE, &r) == 0);
  }
  ~FileSizeLimit()
  {
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok = false;

 private:
  struct rlimit old;
  void (*oldHandler)(int);
};

#endif
