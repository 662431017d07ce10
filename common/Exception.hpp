#ifndef TAMROVEX_COMMON_EXCEPTION_HPP
#define TAMROVEX_COMMON_EXCEPTION_HPP

#include <exception>

namespace Tamrovex {

  // The system's one exception type. The message is always a string literal:
  // the pointer is stored, never copied or freed, so copies stay valid.
  class Exception : public std::exception {
   public:
    Exception(const char *msg) noexcept
      : message(msg)
    {
    }
    // "unknown error" when constructed with a null message.
    const char *what() const noexcept override;

   private:
    const char *message;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_COMMON_EXCEPTION_HPP
