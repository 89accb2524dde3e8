#pragma once

namespace startup {

/// Makes sure descriptors 0-2 are open and that a write to a closed pipe returns
/// EPIPE instead of killing the process.
void prepareProcess();

/// Creates the save directory, opens the activity log and logs "Application started".
/// On failure writes the reason to standard error and exits with status 1.
void init();

}  // namespace startup
