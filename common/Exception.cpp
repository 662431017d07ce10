#include "common/Exception.hpp"

#include <cstdio>

namespace Tamrovex {

  const char *Exception::what() const noexcept
  {
    return message ? message : "unknown error";
  }

  DetailedException::DetailedException(const char *msg,
                                       const std::string& detail) noexcept
    : Exception(msg)
  {
    std::snprintf(text, sizeof(text), "%s: %s", Exception::what(),
                  detail.c_str());
  }

  const char *DetailedException::what() const noexcept
  {
    return text;
  }

}  // namespace Tamrovex
