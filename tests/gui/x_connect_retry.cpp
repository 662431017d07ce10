// Test-bed library, loaded with LD_PRELOAD into every program the window
// tests start: the test programs themselves, the two window programs,
// xdotool, the screenshot tool and the close-box helper. Its XOpenDisplay
// tries again when the X server refuses the connection.
//
// A loaded test X server refuses a connection now and then (EAGAIN, or a
// reset), mostly right after another client went away, as when test programs
// follow one another. The window toolkit ends a program at the first
// refusal, and config-installer takes a refused probe for "no display" and
// writes its messages to the standard error stream instead. A refusal passes
// within a few tenths of a second, so the connection is tried for about
// three seconds. Without a display name (DISPLAY unset, no argument) there
// is nothing to retry.
//
// The library does not link X11 itself: the real XOpenDisplay is the next
// one the dynamic loader finds, so programs without X are not affected.
// With TAMROVEX_X_RETRY_LOG naming a file, every refused attempt adds a line
// "<pid> <attempt>" to it, to see how often the server refuses.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

struct _XDisplay;

namespace {

  const int connectAttempts = 30;
  const useconds_t retryMicroseconds = 100000;

  typedef _XDisplay *(*OpenDisplayFunction)(const char *);

  OpenDisplayFunction realOpenDisplay()
  {
    static OpenDisplayFunction real =
        reinterpret_cast<OpenDisplayFunction>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    return real;
  }

  void noteRefusal(int attempt)
  {
    const char *logPath = std::getenv("TAMROVEX_X_RETRY_LOG");
    if (!logPath || !logPath[0])
      return;
    if (std::FILE *f = std::fopen(logPath, "a")) {
      std::fprintf(f, "%ld %d\n", long(getpid()), attempt);
      std::fclose(f);
    }
  }

}  // namespace

extern "C" _XDisplay *XOpenDisplay(const char *name)
{
  OpenDisplayFunction open = realOpenDisplay();
  if (!open)
    return nullptr;
  _XDisplay *d = open(name);
  const char *shown = (name && name[0] ? name : std::getenv("DISPLAY"));
  if (!shown || !shown[0])
    return d;
  for (int attempt = 1; !d && attempt < connectAttempts; attempt++) {
    noteRefusal(attempt);
    usleep(retryMicroseconds);
    d = open(name);
  }
  return d;
}
