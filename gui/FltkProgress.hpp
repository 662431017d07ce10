#ifndef TAMROVEX_GUI_FLTKPROGRESS_HPP
#define TAMROVEX_GUI_FLTKPROGRESS_HPP

#include "common/ProgressReporter.hpp"

class Fl_Progress;

namespace Tamrovex {

  // Shows the progress of long work in a toolkit progress bar (0 ... 100),
  // letting the toolkit run (Fl::wait(0.0)) once per percent shown, so that
  // the bar is drawn. With a cancel flag, the toolkit also gets a turn about
  // every 0.1 s between percents when the work asks whether to stop, so that
  // a click on a Cancel button gets through on long work; the work stops
  // once the flag is set. The bar and the flag are not owned; either may be
  // null.
  class FltkProgress : public ProgressReporter {
   public:
    FltkProgress(Fl_Progress *bar,
                 const volatile bool *cancelRequested = nullptr);
    // Sets the bar's range to 0 ... 100 and its value to percent.
    void setProgress(int percent) override;
    bool isCancelRequested() override;

   private:
    Fl_Progress *bar;
    const volatile bool *cancelRequested;
    double lastToolkitSeconds;  // of the monotonic clock

    FltkProgress(const FltkProgress&) = delete;
    FltkProgress& operator=(const FltkProgress&) = delete;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_GUI_FLTKPROGRESS_HPP
