#pragma once

#include <sys/types.h>

#include <string_view>

#include "error.h"

namespace capture {

inline constexpr std::string_view kLockPath = "/tmp/reelkeep.lock";

struct LockCheck {
  bool hasLock = false;  ///< the lock file names our live recorder
  pid_t pid = 0;         ///< that recorder; 0 whenever hasLock is false
};

/// Reads the lock file; removes it when stale or invalid (logging why).
LockCheck checkLockFile();

/// Writes the recorder's process id as plain decimal digits.
MaybeError createLockFile(pid_t pid);

/// Removes the lock file; only a failure other than its absence is logged.
void removeLockFile();

}  // namespace capture
