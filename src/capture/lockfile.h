#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

#include "error.h"

namespace capture {

struct LockCheck {
  bool hasLock = false;  ///< the lock file names our live recorder
  pid_t pid = 0;         ///< that recorder; 0 whenever hasLock is false
};

/// Reads the lock file; removes it when stale or invalid (logging why). A file of
/// another user, or one that can't be read, is logged and left alone; a live process
/// that started after the file was written is a reused id and counts as stale.
LockCheck checkLockFile();

/// The process id that lock-file content names: decimal, white space around it ignored.
Expected<std::int64_t> lockFilePid(std::string_view content);

/// Writes the recorder's process id as plain decimal digits; never through a link.
[[nodiscard]] Expected<void> createLockFile(pid_t pid);

/// Removes the lock file; only a failure other than its absence is logged.
void removeLockFile();

}  // namespace capture
