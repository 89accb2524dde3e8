#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

/// A failure, described the way the tool shows it: "open /tmp/x: permission denied".
struct Error {
  std::string message;
  int code = 0;  ///< the errno value behind it, when there is one
};

template <class T>
using Expected = std::expected<T, Error>;

/// For operations that give nothing back but may fail.
using MaybeError = std::optional<Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

/// The system's reason for errno `err`, in lower case: "no such file or directory".
std::string errnoText(int err);

/// "OP PATH: REASON", e.g. "open /tmp/reelkeep.log: permission denied".
Error pathError(std::string_view op, std::string_view path, int err);
