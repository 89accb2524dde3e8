#pragma once

#include <string_view>

namespace desktop {

/// The icon for a message: the first of "started", "stopped"/"saved",
/// "failed"/"cancelled", "upload" it contains (case-sensitive), else "camera-video".
std::string_view iconFor(std::string_view message);

/// Shows a desktop notification through notify-send and logs "NOTIFY: message".
/// Never fails towards the caller; a failed send is logged just before that line.
/// An empty urgency means "normal".
void notify(std::string_view message, std::string_view urgency);

/// notify(), then the same message as a log entry of its own: for failures, which
/// the log tells apart from the notifications that announce them.
void notifyAndLog(std::string_view message, std::string_view urgency);

}  // namespace desktop
