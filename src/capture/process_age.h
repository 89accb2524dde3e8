#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "error.h"

/// When a process started, so that a reused process id can be told from the
/// process that was running when a lock file was written.
namespace capture {

/// Start time of `pid` from /proc/PID/stat and the boot time in /proc/stat; fails
/// when either can't be read or understood (the process is gone, no /proc).
Expected<std::chrono::system_clock::time_point> processStartTime(std::int64_t pid);

/// The start time field of a /proc/PID/stat line: clock ticks after boot.
Expected<std::int64_t> startTicks(std::string_view statLine);

/// The "btime" value of /proc/stat: seconds since the epoch at boot.
Expected<std::int64_t> bootTime(std::string_view procStat);

}  // namespace capture
