#ifndef TAMROVEX_TAPEEDIT_WINDOW_FLTKTAPEINPUT_HPP
#define TAMROVEX_TAPEEDIT_WINDOW_FLTKTAPEINPUT_HPP

#include "gui/FltkProgress.hpp"
#include "tapecodec/TapeInput.hpp"

class Fl_Progress;

namespace Tamrovex {

  // The reporter of an FltkTapeInput, made before the decoder that uses it.
  class FltkTapeInputProgress_ {
   protected:
    explicit FltkTapeInputProgress_(Fl_Progress *bar)
      : progress_(bar)
    {
    }
    FltkProgress progress_;
  };

  // The tape decoder in the toolkit's form: TapeInput(tape, progress bar).
  // The bar (not owned; null for none) runs from 0 to 100 as the signal is
  // read, and the toolkit runs once per percent shown (see FltkProgress).
  class FltkTapeInput : private FltkTapeInputProgress_, public TapeInput {
   public:
    FltkTapeInput(Tape *input, Fl_Progress *bar)
      : FltkTapeInputProgress_(bar),
        TapeInput(input, bar ? &progress_ : nullptr)
    {
    }
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPEEDIT_WINDOW_FLTKTAPEINPUT_HPP
