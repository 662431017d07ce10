/*
 * Keeps what() from returning null, even when no message was given.
 */
#include "common/Exception.hpp"

namespace Tamrovex {

  const char *Exception::what() const noexcept
  {
    return message ? message : "unknown error";
  }

}  // namespace Tamrovex
