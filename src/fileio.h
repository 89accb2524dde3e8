#pragma once

#include <string>
#include <string_view>

#include "error.h"

/// Whole reads and writes on a descriptor, retried after interruptions.
namespace fileio {

/// Reads to end-of-file; fails with "read NAME: REASON".
Expected<std::string> readAll(int fd, std::string_view name);

/// Writes every byte, continuing after short writes; fails with "write NAME: REASON"
/// (a pipe whose reader has gone gives "broken pipe").
MaybeError writeAll(int fd, std::string_view bytes, std::string_view name);

}  // namespace fileio
