#include "error.h"

#include <cctype>
#include <cstring>

std::unexpected<Error> fail(std::string message, int code) {
  return std::unexpected(Error{std::move(message), code});
}

std::unexpected<Error> failOn(std::string_view op, std::string_view path, int err) {
  std::string message(op);
  message.append(" ").append(path).append(": ").append(errnoText(err));
  return fail(std::move(message), err);
}

std::string errnoText(int err) {
  // strerror may share one buffer between threads; the description is a constant.
  const char* description = ::strerrordesc_np(err);
  std::string text = description != nullptr ? description : "unknown error " + std::to_string(err);
  // glibc capitalises its reasons; the tool's messages keep them lower case,
  // except for words that are all capitals, like "I/O".
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      !std::isupper(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}
