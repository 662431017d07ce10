/*
 * Gives front ends a virtual destructor, for deletion through the base class.
 */
#include "tapeedit/TapeEditorFeedback.hpp"

namespace Tamrovex {

  TapeEditorFeedback::~TapeEditorFeedback()
  {
  }

}  // namespace Tamrovex
