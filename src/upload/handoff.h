#pragma once

#include <string_view>

namespace upload {

/// Puts the URL on the clipboard with wl-copy, else (when wl-copy is missing or
/// fails) with xclip, then shows it; when neither copied, shows it with the URL in
/// the notification. A tool has copied only when it exits 0. Never fails: whatever
/// goes wrong is ignored, and when a tool's pipe can't be made nothing is shown.
void handOffUrl(std::string_view url);

}  // namespace upload
