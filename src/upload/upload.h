#pragma once

#include <string>
#include <string_view>

#include "build_config.h"
#include "error.h"

namespace upload {

/// The file-drop service's host (with a port in test builds), fixed at build time.
inline constexpr std::string_view kUploadHost = build_config::kUploadHost;

/// Posts the file to the file-drop service with a progress dialog and hands the
/// returned URL to the clipboard (or shows it). Returns the URL, or the failure.
[[nodiscard]] Expected<std::string> uploadTo0x0(std::string_view filePath);

}  // namespace upload
