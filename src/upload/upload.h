#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace upload {

/// Posts the file to the file-drop service with a progress dialog and hands the
/// returned URL to the clipboard (or shows it). Returns the URL, or the failure.
[[nodiscard]] Expected<std::string> uploadTo0x0(std::string_view filePath);

}  // namespace upload
