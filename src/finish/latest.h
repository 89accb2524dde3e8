#pragma once

#include <string>

namespace finish {

/// The path of the newest file ending in ".mp4" in the save directory (directories
/// excluded, links judged by their own time; the smaller name wins a tie), or ""
/// when there is none. A listing failure is logged and gives "".
std::string getLatestRecording();

}  // namespace finish
