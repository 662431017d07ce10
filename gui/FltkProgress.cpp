/*
 * Shows progress in an FLTK bar and polls a cancel flag for work that keeps the event loop
 * waiting. Both public calls may enter Fl::wait, so widget callbacks can run inside them.
 */
#include "gui/FltkProgress.hpp"

#include <chrono>

#include <FL/Fl.H>
#include <FL/Fl_Progress.H>

namespace Tamrovex {

  // Longest time between two turns of the toolkit while a cancel flag is
  // watched.
  static const double toolkitTurnSeconds = 0.1;

  // Steady time does not jump when the system clock is set.
  static double monotonicSeconds()
  {
    return std::chrono::duration<double>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  FltkProgress::FltkProgress(Fl_Progress *bar_,
                             const volatile bool *cancelRequested_)
    : bar(bar_),
      cancelRequested(cancelRequested_),
      lastToolkitSeconds(monotonicSeconds())
  {
  }

  void FltkProgress::setProgress(int percent)
  {
    if (!bar)
      return;
    bar->minimum(0.0f);
    bar->maximum(100.0f);
    bar->value(float(percent));
    Fl::wait(0.0);
    lastToolkitSeconds = monotonicSeconds();
  }

  bool FltkProgress::isCancelRequested()
  {
    if (!cancelRequested)
      return false;
    // Without a bar the toolkit gets no turn here and the flag is only read.
    if (bar) {
      double now = monotonicSeconds();
      if (now - lastToolkitSeconds >= toolkitTurnSeconds) {
        Fl::wait(0.0);
        lastToolkitSeconds = now;
      }
    }
    return *cancelRequested;
  }

}  // namespace Tamrovex
