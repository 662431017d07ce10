#ifndef TAMROVEX_TAPEEDIT_SIGNALVIEWMODEL_HPP
#define TAMROVEX_TAPEEDIT_SIGNALVIEWMODEL_HPP

#include "signalview/SignalPlaces.hpp"
#include "signalview/SignalRecord.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapeedit/TapeFileSignals.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace Tamrovex {

  // The editor's "Signal" window without its widgets: which file it shows,
  // whether there is a signal to show, the stretch in view, and the rules of
  // zooming, scrolling and jumping to the next failure. The window draws
  // getView() of getRecord() with SignalPicture and hands keys, the wheel,
  // its scroll bar and its button to the commands here.
  //
  // Busy rule: every command returns false at once, changing nothing, while
  // the busy flag given at construction (the editor's) is set, as the
  // editor's own commands do; a command also returns false when there is
  // no signal or nothing changed, so that the window redraws only on true.
  //
  // The view always lies inside the signal [0, getSignalEnd()) and is
  // minViewSamples long at the least (the whole signal when that is
  // shorter) and the whole signal at the most.
  class SignalViewModel {
   public:
    // At most this many samples fewer in view per zoom step in, as many
    // times more per step out.
    static constexpr uint64_t zoomFactor = 2U;
    // The narrowest view: at this many samples a bit period of a 44.1 kHz
    // recording (about 18 samples) fills half a window.
    static constexpr uint64_t minViewSamples = 32U;
    // A file's stretch is shown with a twentieth of its length more on
    // either side.
    static constexpr uint64_t frameMarginDivisor = 20U;

    // No file: no signal. busy is not owned and must outlive the model.
    explicit SignalViewModel(const bool& busy);

    // Shows file, whose origin is signal (null: none), framed on the
    // stretch of its chunks with a margin (frameMarginDivisor); the failure
    // search starts at the view's start. No
    // signal, with a reason (getNoSignalText), for no file, a file without
    // an origin (imported), an image gone or changed since its load, or a
    // load that kept no signal. A file whose chunks are not in the trace
    // shows the whole signal. Not refused while busy (the editor's command
    // that calls it is).
    void showFile(const TapeFile *file, const TapeFileSignal *signal);

    // The file shown last (null for none); only to be compared, as the
    // list may have deleted it since.
    const TapeFile *getFile() const;
    bool hasSignal() const;
    // Why there is no signal, one line: "No file selected", "<name> was
    // imported from a disk file: it has no signal to show", "No signal to
    // show: '<image>' is gone or has changed since it was loaded", "No
    // signal to show: the load of '<image>' kept none"; empty with a signal.
    const std::string& getNoSignalText() const;
    // "Signal of <file name>", or "Signal" for no file.
    const std::string& getWindowTitle() const;
    // For the picture's title row: "<file name> in <image path>".
    const std::string& getPictureTitle() const;
    // What the last command found: the failure jumped to ("Failure 2 of 3
    // at 12.345 s: CRC mismatch"; a lost leader tone is "leader tone
    // without a chunk"), "No failure after 12.345 s", "No failure in this
    // image"; empty after showFile, a zoom or a scroll.
    const std::string& getStatusText() const;
    // Null without a signal.
    const SignalRecord *getRecord() const;
    // Samples of the signal; 0 without one.
    uint64_t getSignalEnd() const;
    // The stretch in view (empty without a signal).
    const SignalStretch& getView() const;

    // ---- commands

    // Fewer (in) or more (out) samples in view by zoomFactor, within the
    // limits above; the sample at fraction anchor of the view (0: its left
    // edge, 1: its right edge; limited to 0 ... 1) stays where it is, as
    // far as the signal's ends allow.
    bool zoomIn(double anchor = 0.5);
    bool zoomOut(double anchor = 0.5);
    // Moves the view by viewFraction of its length (negative: back),
    // stopping at the signal's ends; the failure search goes on from the
    // new view's start.
    bool scrollBy(double viewFraction);
    // Moves the view to start at first (the scroll bar), as scrollBy.
    bool scrollTo(uint64_t first);
    // Frames the next trouble spot (findTroubles: a failed chunk or leader
    // tone without a chunk) after the last one jumped to, or at or after
    // the view's start once the view was scrolled or the file shown, with
    // frameTrouble; the view stays as it is when there is none further.
    // True when the view moved; the status text says what was found, with
    // "(recovered by the second reader)" after a trouble spot where it read
    // the chunk: those are still visited in signal order, being damage on
    // the tape worth a look, and the picture shows them in its own colour.
    bool nextFailure();

   private:
    void setNoSignal_(const std::string& text);
    void setView_(uint64_t first, uint64_t length);
    std::string troubleText_(const SignalTrouble& t) const;

    const bool& busy_;
    const TapeFile *file_;
    TapeFileSignal signal_;
    uint64_t signalEnd_;
    std::vector<SignalTrouble> troubles_;
    SignalStretch view_;
    // The next failure is the first trouble at or after this sample.
    uint64_t searchFrom_;
    std::string noSignalText_;
    std::string windowTitle_;
    std::string pictureTitle_;
    std::string statusText_;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPEEDIT_SIGNALVIEWMODEL_HPP
