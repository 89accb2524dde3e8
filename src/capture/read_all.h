#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace capture {

/// Reads from `fd` to end-of-file; fails with "read PATH: REASON".
Expected<std::string> readAll(int fd, std::string_view path);

}  // namespace capture
