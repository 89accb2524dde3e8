#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace desktop {

/// The icon for a message: the first of "started", "stopped"/"saved",
/// "failed"/"cancelled", "upload" it contains (case-sensitive), else "camera-video".
std::string_view iconFor(std::string_view message);

/// The longest text shown in a notification or dialog, in bytes. (A single argument
/// over 128 KiB can't even be passed to a program.)
inline constexpr std::size_t kShownTextLimit = 1024;

/// The text itself when it fits kShownTextLimit; else its longest beginning that ends
/// at a UTF-8 character boundary and, with "…" added, fits.
std::string cutForDisplay(std::string_view text);

/// Shows a desktop notification through notify-send and logs "NOTIFY: message".
/// The notification shows the message cut for display; the log keeps it whole.
/// Never fails towards the caller; a failed send is logged just before that line.
/// An empty urgency means "normal".
void notify(std::string_view message, std::string_view urgency);

/// notify(), then the same message as a log entry of its own: for failures, which
/// the log tells apart from the notifications that announce them.
void notifyAndLog(std::string_view message, std::string_view urgency);

}  // namespace desktop
