#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace capture {

/// Puts up the tray indicator whose click interrupts `recorder`. It outlives the
/// run, and nothing waits for it or looks at how it went.
void startTrayIndicator(pid_t recorder);

/// The recorder that a tray indicator with this command line (/proc/PID/cmdline:
/// arguments ending in NUL) would interrupt; nothing for any other command line.
std::optional<std::int64_t> trayIndicatorRecorder(std::string_view cmdline);

/// Interrupts the user's tray indicators whose recorder has ended.
void endStaleTrayIndicators();

}  // namespace capture
