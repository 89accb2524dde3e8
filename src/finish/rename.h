#pragma once

#include <string>

#include "error.h"

namespace finish {

/// Renames `from` to `to` but never replaces an existing file: a taken name fails
/// with "rename FROM TO: file exists".
[[nodiscard]] Expected<void> renameWithoutReplacing(const std::string& from, const std::string& to);

/// Gives the recording at `latestFile` the name `newFilename` in the save directory
/// and returns its path; after a failed rename (logged) the old path.
std::string giveRecordingName(const std::string& latestFile, const std::string& newFilename);

}  // namespace finish
