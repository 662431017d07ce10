#ifndef TAMROVEX_TESTS_INSTALLER_RECORDINGFEEDBACK_HPP
#define TAMROVEX_TESTS_INSTALLER_RECORDINGFEEDBACK_HPP

// A front end of the installer's work without any toolkit: it keeps what it
// is told, and presses Cancel (or fails) when the test says so.

#include "installer/InstallerFeedback.hpp"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace InstallerTest {

  class RecordingFeedback : public Tamrovex::InstallerFeedback {
   public:
    std::vector<std::string> errors;
    std::vector<std::string> progress;
    int keepAliveCalls = 0;
    int endedCalls = 0;
    // Cancel is pressed once this many seconds have passed since the first
    // keepAlive() of the attempt numbered cancelInAttempt (1: the first);
    // 0 never.
    int cancelInAttempt = 0;
    double cancelAfterSeconds = 0.2;
    // downloadProgress() throws once, in this attempt (0 never): the front
    // end fails once data has arrived.
    int throwInAttempt = 0;

    void errorMessage(const char *msg) override
    {
      errors.push_back(msg ? msg : "");
    }
    void downloadProgress(const char *text) override
    {
      if (throwInAttempt == endedCalls + 1) {
        throwInAttempt = 0;
        throw std::runtime_error("the front end failed");
      }
      progress.push_back(text);
    }
    void downloadEnded() override
    {
      endedCalls++;
      attemptStarted_ = false;
    }
    void keepAlive() override
    {
      keepAliveCalls++;
      if (!attemptStarted_) {
        attemptStarted_ = true;
        attemptStart_ = std::chrono::steady_clock::now();
      }
      if (cancelInAttempt == endedCalls + 1 && !cancelled_
          && std::chrono::duration<double>(std::chrono::steady_clock::now()
                                           - attemptStart_)
                     .count()
                 >= cancelAfterSeconds) {
        cancelled_ = true;
      }
    }
    bool isCancelRequested() override
    {
      return cancelled_;
    }

   private:
    bool cancelled_ = false;
    bool attemptStarted_ = false;
    std::chrono::steady_clock::time_point attemptStart_;
  };

}  // namespace InstallerTest

#endif  // TAMROVEX_TESTS_INSTALLER_RECORDINGFEEDBACK_HPP
