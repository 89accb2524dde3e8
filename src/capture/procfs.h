#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

/// What /proc tells about a process: when it started, whether it has ended, its
/// name. Used to tell the recorder from a process that was given its id later.
namespace capture {

/// Start time of `pid` from /proc/PID/stat and the boot time in /proc/stat; fails
/// when either can't be read or understood (the process is gone, no /proc).
Expected<std::chrono::system_clock::time_point> processStartTime(std::int64_t pid);

/// True when /proc/PID/stat shows a process that has ended but was not yet reaped.
/// False when it can't be read.
bool isZombie(std::int64_t pid);

/// True when /proc/PID/status names a real user other than ours; false when it
/// can't be read.
bool belongsToAnotherUser(std::int64_t pid);

/// The process's name as the kernel keeps it (/proc/PID/comm: at most 15 bytes);
/// nothing when it can't be read.
std::optional<std::string> processName(std::int64_t pid);

/// The start time field of a /proc/PID/stat line: clock ticks after boot.
Expected<std::int64_t> startTicks(std::string_view statLine);

/// The state letter of a /proc/PID/stat line ('R', 'S', 'Z', ...).
Expected<char> processState(std::string_view statLine);

/// The "btime" value of /proc/stat: seconds since the epoch at boot.
Expected<std::int64_t> bootTime(std::string_view procStat);

}  // namespace capture
