#pragma once

#include <string_view>

namespace upload {

/// Puts the URL on the clipboard with wl-copy, else xclip (then shows it), else
/// shows it; then tells the user. Never fails: whatever goes wrong is ignored.
void handOffUrl(std::string_view url);

}  // namespace upload
