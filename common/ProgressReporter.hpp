#ifndef TAMROVEX_COMMON_PROGRESSREPORTER_HPP
#define TAMROVEX_COMMON_PROGRESSREPORTER_HPP

namespace Tamrovex {

  // What long work (decoding a tape image, and the like) tells whoever shows
  // its progress, and how it learns that it is to stop. The work calls both
  // from its own thread, between steps of its own; a front end may let its
  // event loop run inside them (a window toolkit does, so that its progress
  // bar is drawn and a Cancel button can be pressed). Nothing here knows of
  // any toolkit.
  class ProgressReporter {
   public:
    virtual ~ProgressReporter();
    // 0 ... 100. Called when the work starts (with 0) and then whenever the
    // whole percent reached changes, never twice in a row with one value.
    virtual void setProgress(int percent) = 0;
    // Asked between steps of the work, often enough for a prompt stop (the
    // tape decoder asks every 65536 samples); true ends the work early, as
    // if its input had ended there. The default never stops it.
    virtual bool isCancelRequested();
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_COMMON_PROGRESSREPORTER_HPP
