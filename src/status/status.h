#pragma once

namespace status {

/// Prints the one JSON status line for a status bar.
void statusMode();

}  // namespace status
