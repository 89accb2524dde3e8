#pragma once

#include <string>
#include <string_view>

#include "status/elapsed.h"

/// The lines a status bar reads: one JSON object each, without the line feed.
namespace status {

inline constexpr std::string_view kIdleLine =
    R"({"text":"", "tooltip":"No recording in progress", "class":"not-recording", "alt":"not-recording"})";
inline constexpr std::string_view kStatusErrorLine =
    R"({"text":"", "tooltip":"Error getting recording status", "class":"not-recording", "alt":"not-recording"})";
inline constexpr std::string_view kDurationErrorLine =
    R"({"text":"", "tooltip":"Error calculating recording duration", "class":"not-recording", "alt":"not-recording"})";

/// The recording line showing `elapsed` as MM:SS; each number is zero-padded to two
/// characters, a minus sign counting as one (-5 shows as "-5").
std::string recordingLine(MinutesSeconds elapsed);

}  // namespace status
