/*
 * Holds the out-of-line virtual destructor and the default, non-cancelling answer.
 */
#include "common/ProgressReporter.hpp"

namespace Tamrovex {

  ProgressReporter::~ProgressReporter()
  {
  }

  bool ProgressReporter::isCancelRequested()
  {
    return false;
  }

}  // namespace Tamrovex
