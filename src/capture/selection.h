#pragma once

#include <string>

/// The two questions asked before a recording starts.
namespace capture {

/// Asks whether to record audio; only the "Yes" button gives true. Logs the answer.
bool getAudioSelection();

/// Lets the user drag out the area to record; the trimmed geometry, or "" when the
/// selection failed or was cancelled. Logs the outcome.
std::string getAreaSelection();

}  // namespace capture
