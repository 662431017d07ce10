#ifndef TAMROVEX_TOOL_TOOLPROGRESS_HPP
#define TAMROVEX_TOOL_TOOLPROGRESS_HPP

#include "common/ProgressReporter.hpp"

#include <string>

namespace Tamrovex {

  // A progress bar on the standard error stream, drawn only when that stream
  // is a terminal (nothing at all is written otherwise, so logs and pipes
  // see only messages). It is the tape decoder's progress reporter
  // (getReporter()). The bar's line is cleared when the object is destroyed.
  class ToolProgress : public ProgressReporter {
   public:
    // label is shown before the bar (such as the input file's name).
    ToolProgress(const std::string& label);
    ~ToolProgress();
    // Null when no bar is drawn, so the decoder does not even report.
    ProgressReporter *getReporter();
    // 0 ... 100; redraws only when the value changes.
    void setPercent(int percent);
    void setProgress(int percent) override;
    bool isEnabled() const
    {
      return enabled;
    }

   private:
    void draw_();

    std::string label;
    bool enabled;
    int percentShown;

    ToolProgress(const ToolProgress&) = delete;
    ToolProgress& operator=(const ToolProgress&) = delete;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLPROGRESS_HPP
