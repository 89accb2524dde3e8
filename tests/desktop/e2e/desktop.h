#pragma once

#include <optional>
#include <string>
#include <vector>

#include "session.h"

/// What can be seen on the session's desktop: windows, notifications, the tray,
/// the clipboard and the screen itself.
namespace e2e {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Window {
  std::string title;
  std::string appId;
  bool focused = false;
  Rect rect;  ///< in output coordinates, title bar included
};

/// The sway window with this exact title, if one is mapped.
std::optional<Window> findWindow(const std::string& title);

/// Waits for the window to be mapped and to hold the keyboard focus.
std::optional<Window> waitForFocusedWindow(const std::string& title, double seconds);
bool waitForWindowGone(const std::string& title, double seconds);

struct Notification {
  std::string app, summary, body, icon;
  std::string urgency;  ///< "low", "normal" or "critical", from the urgency hint
};

/// Every notification sent on the session bus so far, in order.
std::vector<Notification> notifications(const Session& session);
bool waitForNotification(const Session& session, const std::string& body, double seconds);

/// Saves a PNG of the Wayland screen (or of `area`) as screenshots/NAME.png.
std::string screenshot(const Session& session, const std::string& name,
                       std::optional<Rect> area = std::nullopt);

/// The window with this exact title on the X server, if one is mapped (xdotool's id).
std::optional<std::string> findXWindow(const std::string& title);

/// Where the tray shows an icon of the dialog tool, once it does.
std::optional<Rect> trayIcon();

/// Saves a PNG of the X screen (or of `area`) as screenshots/NAME.png.
std::string xScreenshot(const Session& session, const std::string& name,
                        std::optional<Rect> area = std::nullopt);

struct Video {
  bool readable = false;  ///< ffprobe could read it as a media file
  int width = 0, height = 0;
  double seconds = 0;
  bool hasAudio = false;
};

/// What ffprobe finds in a recording.
Video probeVideo(const std::string& path);

/// What a paste would give: the Wayland clipboard, or the X clipboard selection.
std::string waylandClipboard();
std::string xClipboard();

}  // namespace e2e
