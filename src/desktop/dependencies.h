#pragma once

#include <string>
#include <vector>

namespace desktop {

/// The required tools that PATH does not hold, in a fixed order. When some are
/// missing, also notifies (critical) and logs "Missing dependencies: ...".
[[nodiscard]] std::vector<std::string> checkDependencies();

/// Shows the error dialog that names the missing tools.
void showMissingDependencies(const std::vector<std::string>& missing);

}  // namespace desktop
