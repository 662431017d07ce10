#ifndef TAMROVEX_COMMON_EXCEPTION_HPP
#define TAMROVEX_COMMON_EXCEPTION_HPP

#include <exception>
#include <string>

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

  // An Exception whose message is a fixed text with the fact that it
  // concerns after it, "MESSAGE: DETAIL" ("invalid tape file sample rate:
  // 8000 Hz (10000 to 120000 Hz are read)"). The text is kept in a buffer of
  // its own, cut at 255 bytes, so that copies allocate nothing and never
  // throw; catching Exception catches it too.
  class DetailedException : public Exception {
   public:
    DetailedException(const char *msg, const std::string& detail) noexcept;
    const char *what() const noexcept override;

   private:
    char text[256];
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_COMMON_EXCEPTION_HPP
