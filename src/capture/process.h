#pragma once

#include <cstdint>

namespace capture {

/// True when signal 0 can be delivered to `pid`; never probes a pid <= 0 or one
/// beyond the range of process ids.
bool isProcessRunning(std::int64_t pid);

/// Sends SIGINT and waits up to 5 s (probing every 100 ms) for the process to end.
/// The outcome is only logged; nothing stronger is ever sent.
void stopRecording(std::int64_t pid);

}  // namespace capture
