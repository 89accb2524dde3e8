#pragma once

#include <string>
#include <string_view>

/// The files and names that several parts of the tool share.
namespace names {

inline constexpr std::string_view kLogPath = "/tmp/reelkeep.log";
inline constexpr std::string_view kLockPath = "/tmp/reelkeep.lock";

/// The screen recorder's program and process name.
inline constexpr std::string_view kRecorder = "wf-recorder";

/// What every recording's file name ends with.
inline constexpr std::string_view kRecordingSuffix = ".mp4";

/// "${HOME}/Videos/Recordings" with HOME inserted as it is (empty when unset).
std::string saveDirPath();

}  // namespace names
