#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "error.h"
#include "vnc.h"

/// A real desktop without a screen: sway on a headless output with a terminal showing
/// a running clock (a screen that never changes never finishes a recording), wayvnc
/// and an RFB connection as the seat's pointer and keyboard, a session bus with mako
/// and a monitor that logs every notification, Xvfb with trayer for the tray icon, and
/// on request PulseAudio with a null sink. It lives in the private process table that
/// `in-session` gives the test, so process-table queries see only its programs.
namespace e2e {

struct SessionOptions {
  std::string dir;     ///< emptied, then holds logs/, screenshots/ and by default home/
  bool sound = false;  ///< a sound server whose default source is a null sink's monitor
  std::string home;    ///< HOME elsewhere than dir/home (emptied too)
};

struct Daemon {
  std::string name;
  pid_t pid = 0;
};

struct Session {
  std::string dir, home, logs, screenshots;
  std::string runtimeDir;       ///< XDG_RUNTIME_DIR, private to the session (mode 0700)
  std::string waylandDisplay;   ///< socket name inside runtimeDir
  std::string xDisplay;         ///< ":N" of the Xvfb that holds the tray
  std::string notificationLog;  ///< one JSON line per Notify call on the session bus
  std::vector<Daemon> daemons;  ///< started in this order, stopped in reverse
  vnc::Connection input;        ///< the seat's pointer and keyboard
  int reelkeepRuns = 0;         ///< numbers each run's output file
};

/// Fails unless this process runs under `in-session` (a private process table whose
/// PID 1 is its shell): without it pgrep would see every recorder on the machine.
[[nodiscard]] Expected<void> requirePrivateProcessTable();

/// Brings the desktop up (about a second) and points this process's environment at
/// it, so every program started afterwards, reelkeep included, uses it.
[[nodiscard]] Expected<Session> startSession(const SessionOptions& options);

/// Ends the session's own programs; whatever reelkeep left running (recorder, tray
/// icon, clipboard owner) ends with the private process table.
void stopSession(Session& session);

/// The path of a file in the session's logs/ directory.
std::string logPath(const Session& session, const std::string& name);

}  // namespace e2e
