/*
 * Defines the virtual destructor out of line; it releases nothing.
 */
#include "installer/InstallerFeedback.hpp"

namespace Tamrovex {

  InstallerFeedback::~InstallerFeedback()
  {
  }

}  // namespace Tamrovex
