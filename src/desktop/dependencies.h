#pragma once

#include <string>
#include <vector>

namespace desktop {

/// The tools without which a toggle run can neither start nor stop a recording.
std::vector<std::string> missingDependencies();

/// True when every required tool is found; otherwise notifies (critical) and logs
/// "Missing dependencies: ..." and returns false.
bool checkDependencies();

/// Looks the tools up again and, if some are still missing, shows the error dialog.
void showMissingDependencies();

}  // namespace desktop
