#ifndef TAMROVEX_TESTS_SUPPORT_FAILURES_HPP
#define TAMROVEX_TESTS_SUPPORT_FAILURES_HPP

// The failures of a test: the message of what a call throws, and a limit on
// the size of the files the process writes.

#include <csignal>
#include <exception>
#include <functional>
#include <string>

#include <sys/resource.h>

namespace TestFailures {

  // The message of what f throws (any std::exception, the system's
  // Exception among them), or "" when it returns.
  inline std::string messageOf(const std::function<void()>& f)
  {
    try {
      f();
    }
    catch (std::exception& e) {
      return e.what();
    }
    return "";
  }

  // Makes file writes beyond limitBytes fail (EFBIG) for the lifetime of the
  // object; unlike permissions this also stops root. SIGXFSZ is ignored
  // meanwhile, so the failing write returns an error instead of killing the
  // process.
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

}  // namespace TestFailures

#endif  // TAMROVEX_TESTS_SUPPORT_FAILURES_HPP
