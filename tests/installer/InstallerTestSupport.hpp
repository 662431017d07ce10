#ifndef TAMROVEX_TESTS_INSTALLER_INSTALLERTESTSUPPORT_HPP
#define TAMROVEX_TESTS_INSTALLER_INSTALLERTESTSUPPORT_HPP

// Temporary directories, directory listings and child processes for the
// installer tests.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/TestFiles.hpp"

namespace InstallerTest {

  using TestFiles::TempDir;

  // Every file and directory below root, as paths relative to it
  // (directories end in "/").
  inline void listTree_(const std::string& root, const std::string& rel,
                        std::set<std::string>& out)
  {
    DIR *d = opendir((root + "/" + rel).c_str());
    if (!d)
      return;
    while (struct dirent *e = readdir(d)) {
      std::string n(e->d_name);
      if (n == "." || n == "..")
        continue;
      std::string r = rel.empty() ? n : rel + "/" + n;
      struct stat st;
      if (lstat((root + "/" + r).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        out.insert(r + "/");
        listTree_(root, r, out);
      }
      else {
        out.insert(r);
      }
    }
    closedir(d);
  }

  inline std::set<std::string> listTree(const std::string& root)
  {
    std::set<std::string> out;
    listTree_(root, "", out);
    return out;
  }

  struct RunResult {
    int exitStatus;           // -1 when the program did not exit normally
    std::string errorOutput;  // everything written to stderr
    std::string output;       // everything written to stdout
  };

  // How a program is started besides its arguments.
  struct RunOptions {
    // "NAME=value" settings added to the environment, and names ("NAME")
    // removed from it
    std::vector<std::string> env;
    // the working directory of the run; empty: the caller's
    std::string workingDirectory;
    // above 0: writes beyond this many bytes of a file fail (EFBIG), with
    // SIGXFSZ ignored; unlike permissions this stops root too
    long fileSizeLimitBytes = 0;
  };

  // Reads both pipes until the writers close them.
  inline void readPipes_(int outFd, int errFd, std::string& out,
                         std::string& err)
  {
    struct pollfd fds[2] = { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 } };
    std::string *dest[2] = { &out, &err };
    int open = 2;
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR)
          continue;
        break;
      }
      for (int i = 0; i < 2; i++) {
        if (fds[i].fd < 0 || fds[i].revents == 0)
          continue;
        char buf[4096];
        ssize_t n = read(fds[i].fd, buf, sizeof(buf));
        if (n > 0) {
          dest[i]->append(buf, size_t(n));
        }
        else if (n == 0 || errno != EINTR) {
          close(fds[i].fd);
          fds[i].fd = -1;
          open--;
        }
      }
    }
  }

  // Runs program with args and waits for its end. The output streams go
  // through pipes, which a file size limit does not stop. (scratchDir is
  // not used; it is kept for the callers.)
  inline RunResult runProgram(const std::string& program,
                              const std::vector<std::string>& args,
                              const RunOptions& options,
                              const std::string& scratchDir)
  {
    (void) scratchDir;
    RunResult r{ -1, std::string(), std::string() };
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0)
      return r;
    if (pipe(errPipe) != 0) {
      close(outPipe[0]);
      close(outPipe[1]);
      return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
      for (const std::string& e : options.env) {
        size_t eq = e.find('=');
        if (eq == std::string::npos)
          unsetenv(e.c_str());
        else
          setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      dup2(outPipe[1], 1);
      dup2(errPipe[1], 2);
      close(outPipe[0]);
      close(outPipe[1]);
      close(errPipe[0]);
      close(errPipe[1]);
      int devNull = open("/dev/null", O_RDWR);
      if (devNull >= 0) {
        dup2(devNull, 0);
        close(devNull);
      }
      if (!options.workingDirectory.empty()
          && chdir(options.workingDirectory.c_str()) != 0) {
        _exit(126);
      }
      if (options.fileSizeLimitBytes > 0) {
        // an ignored signal stays ignored across exec
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim;
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = rlim_t(options.fileSizeLimitBytes);
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
          _exit(125);
      }
      std::vector<char *> argv;
      argv.push_back(const_cast<char *>(program.c_str()));
      for (const std::string& a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
      close(outPipe[0]);
      close(errPipe[0]);
      return r;
    }
    readPipes_(outPipe[0], errPipe[0], r.output, r.errorOutput);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
      r.exitStatus = WEXITSTATUS(status);
    return r;
  }

  // The same with only environment settings.
  inline RunResult runProgram(const std::string& program,
                              const std::vector<std::string>& args,
                              const std::vector<std::string>& env,
                              const std::string& scratchDir)
  {
    RunOptions options;
    options.env = env;
    return runProgram(program, args, options, scratchDir);
  }

  // The HTTP test server (rom_http_server.py) on 127.0.0.1 at a free port.
  // It serves packageFile under several path prefixes that select its
  // behaviour, and logs each requested path as a line in a log file.
  class RomServer {
   public:
    RomServer(const std::string& packageFile, const std::string& logFile)
      : pid_(-1),
        port_(0),
        logFile_(logFile)
    {
      int fds[2];
      if (pipe(fds) != 0)
        return;
      pid_ = fork();
      if (pid_ == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::string script = std::string(TAMROVEX_SOURCE_DIR)
                             + "/tests/installer/rom_http_server.py";
        execlp("python3", "python3", script.c_str(), packageFile.c_str(),
               logFile.c_str(), (char *) nullptr);
        _exit(127);
      }
      close(fds[1]);
      std::FILE *f = fdopen(fds[0], "r");
      if (f) {
        char line[64];
        if (std::fgets(line, sizeof(line), f))
          port_ = std::atoi(line);
        std::fclose(f);
      }
    }
    ~RomServer()
    {
      if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
      }
    }
    RomServer(const RomServer&) = delete;
    RomServer& operator=(const RomServer&) = delete;
    int port() const
    {
      return port_;
    }
    // behaviour: "ok", "missing" (404), "big" (more than 1 MiB), "stall"
    // (headers, then silence), "silent" (accepts, never answers), "slow"
    // (the package in small pieces), "small" (a valid but short package
    // taken from the file named packageFile + ".small"), "redirect/N/REST"
    // (N redirects, then REST), "redirect-to/LOCATION" (a redirect to the
    // percent-encoded LOCATION)
    std::string url(const std::string& behaviour) const
    {
      return "http://127.0.0.1:" + std::to_string(port_) + "/" + behaviour
             + "/Emu/tamrovex_roms-2.0.11.bin";
    }
    std::vector<std::string> requests() const
    {
      std::vector<std::string> out;
      std::string s = TestFiles::readFileText(logFile_);
      size_t p = 0;
      while (p < s.size()) {
        size_t e = s.find('\n', p);
        if (e == std::string::npos)
          e = s.size();
        out.push_back(s.substr(p, e - p));
        p = e + 1;
      }
      return out;
    }

   private:
    pid_t pid_;
    int port_;
    std::string logFile_;
  };

}  // namespace InstallerTest

#endif  // TAMROVEX_TESTS_INSTALLER_INSTALLERTESTSUPPORT_HPP
