#pragma once

#include <ctime>
#include <string_view>

#include "error.h"

namespace status {

/// Reads a process start time as `ps -o lstart=` prints it, "Mon Mar  4 09:07:02 2024",
/// in the local time zone (TZ honoured). Names must be the English abbreviations
/// whatever the locale; fields are separated by one or more spaces; the day and the
/// hour have one or two digits; nothing may follow the year. The weekday is checked
/// against the seven names only, not against the date.
/// Fails with a message naming the field that could not be read.
Expected<std::time_t> parseStartTime(std::string_view text);

}  // namespace status
