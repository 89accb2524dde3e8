#pragma once


namespace desktop {

/// True when every required tool is found; otherwise notifies (critical) and logs
/// "Missing dependencies: ..." and returns false.
bool checkDependencies();

/// Looks the tools up again and, if some are still missing, shows the error dialog.
void showMissingDependencies();

}  // namespace desktop
