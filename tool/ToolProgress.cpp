#include "tool/ToolProgress.hpp"

#include <cstdio>

#include <unistd.h>


namespace Tamrovex {

  // Characters of the bar itself.
  static const int barWidth = 40;
  // Longest label shown; a longer one keeps its end (the file name).
  static const size_t maxLabelLength = 30;

  ToolProgress::ToolProgress(const std::string& label_)
    : label(label_),
      enabled(isatty(STDERR_FILENO) == 1),
      percentShown(-1)
  {
    if (label.length() > maxLabelLength)
      label = "..." + label.substr(label.length() - (maxLabelLength - 3));
    if (enabled)
      draw_();
  }

  ToolProgress::~ToolProgress()
  {
    if (enabled && percentShown >= 0) {
      // Back to the start of the line and erase it.
      std::fputs("\r\033[K", stderr);
      std::fflush(stderr);
    }
  }

  ProgressReporter *ToolProgress::getReporter()
  {
    return (enabled ? this : nullptr);
  }

  void ToolProgress::setProgress(int percent)
  {
    setPercent(percent);
  }

  void ToolProgress::setPercent(int percent)
  {
    if (percent < 0)
      percent = 0;
    else if (percent > 100)
      percent = 100;
    if (!enabled || percent == percentShown)
      return;
    percentShown = percent;
    draw_();
  }

  void ToolProgress::draw_()
  {
    int p = (percentShown < 0 ? 0 : percentShown);
    int filled = p * barWidth / 100;
    char bar[barWidth + 1];
    for (int i = 0; i < barWidth; i++)
      bar[i] = (i < filled ? '#' : '.');
    bar[barWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%", label.c_str(), bar, p);
    std::fflush(stderr);
    if (percentShown < 0)
      percentShown = 0;
  }

}  // namespace Tamrovex
