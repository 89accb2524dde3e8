#pragma once

#include <string>
#include <string_view>

namespace finish {

/// The file name for an answer of the name dialog: `defaultName` when the trimmed
/// answer is empty, otherwise the answer, with ".mp4" added unless it ends so.
std::string filenameFromAnswer(std::string_view answer, std::string_view defaultName);

/// Asks the user for the recording's name, offering `defaultName`. A cancelled or
/// failed dialog is logged and keeps `defaultName`.
std::string askForFilename(std::string_view defaultName);

}  // namespace finish
