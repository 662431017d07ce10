#ifndef TAMROVEX_TAPEEDIT_TAPEEDITORFEEDBACK_HPP
#define TAMROVEX_TAPEEDIT_TAPEEDITORFEEDBACK_HPP

#include "common/ProgressReporter.hpp"

#include <string>

namespace Tamrovex {

  // What the tape editor's operations ask of the user and tell the user,
  // through whatever front end runs them (the editor window answers with
  // its dialogs). Every call returns once it is answered; the operation
  // then goes on. Nothing here knows of any toolkit.
  class TapeEditorFeedback {
   public:
    virtual ~TapeEditorFeedback();
    // Shows a failure; returns once the user has seen it.
    virtual void showError(const std::string& message) = 0;
    // Shows what the user should know about an operation that succeeded;
    // returns once the user has seen it.
    virtual void showInformation(const std::string& message) = 0;
    // Whether the existing file path may be replaced (true: OK).
    virtual bool confirmOverwrite(const std::string& path) = 0;
    // Whether to quit although the tape is not saved (true: OK).
    virtual bool confirmQuit() = 0;
    // Lets the user choose a file: a file to write when saveMode is set,
    // else one to read. On entry fileName holds the name to propose (empty
    // for none) and dirName the directory to start in. True when a file was
    // chosen: fileName is then its path, and the front end may set dirName
    // to its directory. On false fileName is empty.
    virtual bool chooseFile(std::string& fileName, std::string& dirName,
                            bool saveMode, const char *title) = 0;
    // A tape image starts loading; the reporter returned (not owned; null
    // for none) follows the read until loadingEnded. Its cancel answer
    // stops the read, as the editor's own cancel flag does.
    virtual ProgressReporter *loadingStarted() = 0;
    // The load is over (read, failed or cancelled); its failure, if any,
    // has been shown before this.
    virtual void loadingEnded() = 0;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPEEDIT_TAPEEDITORFEEDBACK_HPP
