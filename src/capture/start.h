#pragma once

#include <ctime>
#include <string>

namespace capture {

/// The start path: audio question, area, recorder, lock file, tray indicator.
void startRecording();

/// The current local time as it appears in a recording's name: 2025-03-14_09-05-07.
std::string getTimestamp();

/// getTimestamp() for a given local time.
std::string formatTimestamp(const std::tm& localTime);

}  // namespace capture
