#ifndef TAMROVEX_TOOL_TOOLPROGRESS_HPP
#define TAMROVEX_TOOL_TOOLPROGRESS_HPP

#include <string>

class Fl_Progress;

namespace Tamrovex {

  // A progress bar on the standard error stream, drawn only when that stream
  // is a terminal (nothing at all is written otherwise, so logs and pipes
  // see only messages). The tape decoder reports through a toolkit progress
  // widget followed by Fl::wait(0.0); getWidget() provides one that is never
  // shown, and a toolkit check callback copies its value to the terminal.
  // The bar's line is cleared when the object is destroyed.
  class ToolProgress {
   public:
    // label is shown before the bar (such as the input file's name).
    ToolProgress(const std::string& label);
    ~ToolProgress();
    // Null when no bar is drawn, so the decoder does not even report.
    Fl_Progress *getWidget();
    // 0 ... 100; redraws only when the value changes.
    void setPercent(int percent);
    bool isEnabled() const
    {
      return enabled;
    }

   private:
    static void checkCallback_(void *userData);
    void draw_();

    std::string label;
    bool enabled;
    int percentShown;
    Fl_Progress *widget;

    ToolProgress(const ToolProgress&) = delete;
    ToolProgress& operator=(const ToolProgress&) = delete;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLPROGRESS_HPP
