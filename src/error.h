#pragma once

#include <expected>
#include <string>
#include <string_view>

/// Kinds of failure that a caller must tell apart by more than their words.
enum class ErrorKind {
  kOther,
  kNoPipe,    ///< a pipe to a command could not be made, so it was never started
  kTimedOut,  ///< a waited command did not finish within its time limit
};

/// A failure, described the way the tool shows it: "open /tmp/x: permission denied".
struct Error {
  std::string message;
  int code = 0;  ///< the errno value behind it, when there is one
  ErrorKind kind = ErrorKind::kOther;
};

/// A result or the failure that took its place; Expected<void> for operations that
/// give nothing back. True on success.
template <class T>
using Expected = std::expected<T, Error>;

/// The failure to return from a function that gives an Expected.
[[nodiscard]] std::unexpected<Error> fail(std::string message, int code = 0);

/// fail("OP PATH: REASON") for the errno value `err`: "open /tmp/x: permission denied".
[[nodiscard]] std::unexpected<Error> failOn(std::string_view op, std::string_view path, int err);

/// The system's reason for errno `err`, in lower case: "no such file or directory".
std::string errnoText(int err);
