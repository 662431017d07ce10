/*
 * Keeps a stretch of samples in view over one file's signal and moves it for zooming, scrolling
 * and jumps to failures. showFile either fills the record, the signal's end, the trouble list and
 * the view, or leaves through setNoSignal_, which empties them together, so hasSignal() answers
 * for them all. The commands hand the stretch they want to setView_, which fits it into the
 * signal. searchFrom_ ties the commands together: showing a file or scrolling sets it to the
 * view's start, a jump sets it just past the trouble found, and a zoom leaves it alone.
 */
#include "tapeedit/SignalViewModel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Tamrovex {

  namespace {

    std::string secondsText(double seconds)
    {
      char buf[40];
      std::snprintf(buf, sizeof(buf), "%.3f s", seconds);
      return buf;
    }

    double limitFraction(double f)
    {
      return (f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f));
    }

  }  // namespace

  SignalViewModel::SignalViewModel(const bool& busy)
    : busy_(busy),
      file_(nullptr),
      signalEnd_(0U),
      searchFrom_(0U)
  {
    // Takes the path for no file, so that the window title and the reason for the missing signal
    // are set from the start.
    showFile(nullptr, nullptr);
  }

  void SignalViewModel::showFile(const TapeFile *file,
                                 const TapeFileSignal *signal)
  {
    statusText_.clear();
    // Kept even when there turns out to be no signal, so that a caller comparing getFile() with
    // its selection sees that this file was already handled.
    file_ = file;
    windowTitle_ = (file ? "Signal of " + file->getFileName() : "Signal");
    if (!file)
      return setNoSignal_("No file selected");
    if (!signal || !signal->record) {
      return setNoSignal_(file->getFileName()
                          + " was imported from a disk file: it has no "
                            "signal to show");
    }
    const SignalRecord& record = *signal->record;
    const std::string& image = record.getImageName();
    // Tested before anything is taken from the record, so that no picture is drawn from an image
    // that no longer matches it.
    if (!record.isImageUnchanged()) {
      return setNoSignal_("No signal to show: '" + image
                          + "' is gone or has changed since it was loaded");
    }
    uint64_t end = record.getLevelRuns().getSampleCount();
    if (end == 0U)
      return setNoSignal_("No signal to show: the load of '" + image
                          + "' kept none");
    signal_ = *signal;
    // Must be set before setView_ below, which limits the view to it.
    signalEnd_ = end;
    troubles_ = findTroubles(record.getTrace(), record.getRescueSpans());
    noSignalText_.clear();
    pictureTitle_ = file->getFileName() + " in " + image;
    SignalStretch s = signal->stretch;
    if (s.isEmpty())
      s = SignalStretch{ 0U, end };
    // a margin on either side, so that where the file begins and ends (its
    // failure, for a damaged one) is not hidden at the window's edge
    uint64_t margin = (s.end - s.first) / frameMarginDivisor;
    // The test keeps the unsigned subtraction from wrapping. A stretch of 20000 to 60000 has a
    // margin of 2000 and gives 18000 to 62000; one of 500 to 20500 has a margin of 1000 and starts
    // at 0. The length below is counted from first, so the right margin stays whole when the left
    // one is cut.
    uint64_t first = (s.first > margin ? s.first - margin : 0U);
    setView_(first, s.end + margin - first);
    searchFrom_ = view_.first;
  }

  const TapeFile *SignalViewModel::getFile() const
  {
    return file_;
  }

  bool SignalViewModel::hasSignal() const
  {
    return signal_.record != nullptr;
  }

  const std::string& SignalViewModel::getNoSignalText() const
  {
    return noSignalText_;
  }

  const std::string& SignalViewModel::getWindowTitle() const
  {
    return windowTitle_;
  }

  const std::string& SignalViewModel::getPictureTitle() const
  {
    return pictureTitle_;
  }

  const std::string& SignalViewModel::getStatusText() const
  {
    return statusText_;
  }

  const SignalRecord *SignalViewModel::getRecord() const
  {
    return signal_.record.get();
  }

  uint64_t SignalViewModel::getSignalEnd() const
  {
    return signalEnd_;
  }

  const SignalStretch& SignalViewModel::getView() const
  {
    return view_;
  }

  // ------------------------------------------------------------- commands

  bool SignalViewModel::zoomIn(double anchor)
  {
    if (busy_ || !hasSignal())
      return false;
    uint64_t length = view_.end - view_.first;
    // A view of 50 samples goes to 32, not 25. At 32, or with a whole signal shorter than that,
    // the result is not below length and the zoom is refused.
    uint64_t newLength = std::max(length / zoomFactor, minViewSamples);
    if (newLength >= length)
      return false;
    double a = limitFraction(anchor);
    // The sample under the anchor is found in the old view and put at the same fraction of the new
    // one. For a view of 1000 to 2000 and anchor 0.25, keep is 1250, left is 125, and the new view
    // is 1125 to 1625.
    uint64_t keep = view_.first + uint64_t(std::llround(a * double(length)));
    uint64_t left = uint64_t(std::llround(a * double(newLength)));
    setView_(keep > left ? keep - left : 0U, newLength);
    statusText_.clear();
    return true;
  }

  bool SignalViewModel::zoomOut(double anchor)
  {
    if (busy_ || !hasSignal())
      return false;
    uint64_t length = view_.end - view_.first;
    // The limit makes the last step smaller: 600 samples of a signal of 1000 grow to 1000, and the
    // next step is refused.
    uint64_t newLength = std::min(length * zoomFactor, signalEnd_);
    if (newLength <= length)
      return false;
    double a = limitFraction(anchor);
    uint64_t keep = view_.first + uint64_t(std::llround(a * double(length)));
    uint64_t left = uint64_t(std::llround(a * double(newLength)));
    // Here left can exceed keep: a view of 0 to 200 zoomed about its middle has keep 100 and left
    // 200. The start is then 0, where the unsigned difference would wrap.
    setView_(keep > left ? keep - left : 0U, newLength);
    statusText_.clear();
    return true;
  }

  bool SignalViewModel::scrollBy(double viewFraction)
  {
    if (busy_ || !hasSignal())
      return false;
    double shift = std::round(viewFraction * double(view_.end - view_.first));
    double first = double(view_.first) + shift;
    // A negative double must not be converted to an unsigned type, so a move back past the start
    // becomes 0 first.
    return scrollTo(first <= 0.0 ? 0U : uint64_t(first));
  }

  bool SignalViewModel::scrollTo(uint64_t first)
  {
    if (busy_ || !hasSignal())
      return false;
    uint64_t before = view_.first;
    setView_(first, view_.end - view_.first);
    statusText_.clear();
    // Taken from the view as setView_ limited it, not from first, so a failure in the last stretch
    // is still found after a scroll past the end.
    searchFrom_ = view_.first;
    return view_.first != before;
  }

  bool SignalViewModel::nextFailure()
  {
    if (busy_ || !hasSignal())
      return false;
    const TapeDecoderTrace& trace = signal_.record->getTrace();
    for (size_t i = 0; i < troubles_.size(); i++) {
      // Passes over the troubles behind the search point; the first one left in list order is
      // taken.
      if (troubles_[i].sample < searchFrom_)
        continue;
      SignalStretch s = frameTrouble(trace, troubles_[i]);
      setView_(s.first, s.end - s.first);
      // One sample further, so that the next call does not stop at this trouble again.
      searchFrom_ = troubles_[i].sample + 1U;
      // The number is the place in the whole list, so the first jump after a scroll may well say
      // "Failure 2 of 3".
      statusText_ = "Failure " + std::to_string(i + 1U) + " of "
                    + std::to_string(troubles_.size()) + " at "
                    + troubleText_(troubles_[i]);
      return true;
    }
    // The search does not wrap to the beginning; searchFrom_ stays, and a scroll back makes
    // earlier failures reachable again.
    if (troubles_.empty())
      statusText_ = "No failure in this image";
    else
      statusText_ =
          "No failure after "
          + secondsText(signal_.record->getClock().imageSeconds(searchFrom_));
    return false;
  }

  // -------------------------------------------------------------- helpers

  void SignalViewModel::setNoSignal_(const std::string& text)
  {
    // The file and the window title are left as they are, since showFile has set them before it
    // calls this.
    signal_ = TapeFileSignal();
    signalEnd_ = 0U;
    troubles_.clear();
    view_ = SignalStretch();
    searchFrom_ = 0U;
    noSignalText_ = text;
    pictureTitle_.clear();
  }

  void SignalViewModel::setView_(uint64_t first, uint64_t length)
  {
    // The signal's end is applied last and so wins over the minimum: in a signal of 20 samples,
    // length becomes 32 and then 20. That also keeps the subtraction in the next line from
    // wrapping.
    length = std::min(std::max(length, minViewSamples), signalEnd_);
    // Moves the view back instead of shortening it: first 980 with length 100 in a signal of 1000
    // gives 900 to 1000.
    first = std::min(first, signalEnd_ - length);
    view_ = SignalStretch{ first, first + length };
  }

  std::string SignalViewModel::troubleText_(const SignalTrouble& t) const
  {
    const SignalRecord& record = *signal_.record;
    std::string place = secondsText(record.getClock().imageSeconds(t.sample));
    std::string recovered(t.isRecovered ? " (recovered by the second reader)"
                                        : "");
    // Has to return before the lookup below, which takes t.index as an index into the trace's
    // chunks.
    if (t.kind == SignalTrouble::Kind::lostTone)
      return place + ": leader tone without a chunk" + recovered;
    const TapeDecoderTrace& trace = record.getTrace();
    return place + ": " + chunkFailureText(trace, trace.getChunks()[t.index])
           + recovered;
  }

}  // namespace Tamrovex
