/*
 * Builds a throwaway headless desktop inside the private process table and tears it down again.
 * startSession checks the process table, brings loopback up, prepares fresh directories and a
 * short runtime directory under /tmp, and rewrites this process's environment. It then starts
 * Xvfb, sway, the session bus, the desktop programs, trayer and optionally PulseAudio, each
 * through startDaemon so its pid lands in Session::daemons. WAYLAND_DISPLAY, SWAYSOCK,
 * DBUS_SESSION_BUS_ADDRESS and DISPLAY are exported only once their sockets or files are ready, so
 * every later launch inherits them. Any failure stops everything already started.
 */
#include "session.h"

#include <net/if.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "process.h"
#include "text.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// requirePrivateProcessTable expects this as the fourth word of PID 1's command line.
constexpr std::string_view kNamespaceMarker = "reelkeep-private-namespace";
// App name of the probe Notify call; monitorLogsProbe searches the notification log for it.
constexpr std::string_view kProbeApp = "reelkeep-e2e-probe";
constexpr double kReadySeconds = 15;  // far above the usual second: CI machines are busy

// Variables from the caller's own desktop or shell that would lead the session's
// programs elsewhere.
constexpr std::string_view kForeignVariables[] = {"WAYLAND_DISPLAY",
                                                  "DISPLAY",
                                                  "DBUS_SESSION_BUS_ADDRESS",
                                                  "SWAYSOCK",
                                                  "I3SOCK",
                                                  "XDG_CURRENT_DESKTOP",
                                                  "XDG_SESSION_TYPE",
                                                  "XDG_SESSION_DESKTOP",
                                                  "DESKTOP_SESSION",
                                                  "XDG_CONFIG_HOME",
                                                  "XDG_DATA_HOME",
                                                  "XDG_CACHE_HOME",
                                                  "XDG_STATE_HOME",
                                                  "GDK_BACKEND",
                                                  "BROWSER",
                                                  "PULSE_SERVER",
                                                  "HTTPS_PROXY",
                                                  "https_proxy",
                                                  "HTTP_PROXY",
                                                  "http_proxy",
                                                  "ALL_PROXY",
                                                  "all_proxy",
                                                  "NO_PROXY",
                                                  "no_proxy",
                                                  "SSL_CERT_FILE",
                                                  "SSL_CERT_DIR",
                                                  "LANGUAGE",
                                                  "LC_ALL",
                                                  "LANG"};

// Overwrites any existing value (last argument 1); the name is copied because setenv wants a
// NUL-terminated string.
void setVariable(std::string_view name, const std::string& value) {
  setenv(std::string(name).c_str(), value.c_str(), 1);
}

// Clears every listed variable first, so nothing of the caller's desktop, proxies or locale leaks
// in. LC_ALL is cleared and then set again, so every program sees the same C.UTF-8 locale whatever
// the caller had.
void pointEnvironmentAtSession(const Session& s) {
  for (std::string_view name : kForeignVariables) unsetenv(std::string(name).c_str());
  setVariable("HOME", s.home);
  setVariable("XDG_RUNTIME_DIR", s.runtimeDir);
  setVariable("LC_ALL", "C.UTF-8");
  // Without these GTK starts accessibility and settings helpers that outlive the
  // dialog and write outside HOME.
  setVariable("NO_AT_BRIDGE", "1");
  setVariable("GSETTINGS_BACKEND", "memory");
}

// Records the pid in s.daemons only when launch succeeds, so stopSession sees only started
// programs, in start order; output goes to logs/<name>.log.
Expected<pid_t> startDaemon(Session& s, const std::string& name, std::vector<std::string> argv,
                            std::vector<std::string> env = {}) {
  Expected<pid_t> pid = launch({std::move(argv), logPath(s, name + ".log"), std::move(env), false});
  if (pid) s.daemons.push_back({name, *pid});
  return pid;
}

// Polls ready for up to kReadySeconds; on timeout the error names the program, e.g. "desktop: sway
// did not come up within 15 s".
Expected<void> waitUntil(const std::string& what, const std::function<bool()>& ready) {
  if (eventually(ready, kReadySeconds)) return {};
  return fail(text::concat("desktop: ", what, " did not come up within ",
                           std::to_string(static_cast<int>(kReadySeconds)), " s"));
}

// False for a missing path or a non-socket such as wayland-0.lock, so callers can poll before the
// server has bound.
bool isSocket(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Runs after HOME points at the session and before mako starts, so mako finds this file under the
// new HOME.
void writeConfigs(const Session& s) {
  fs::create_directories(s.home + "/.config/mako");
  writeFile(s.home + "/.config/mako/config",
            "# Notifications stay until dismissed, so that screenshots catch them.\n"
            "default-timeout=0\n"
            "max-visible=3\n"
            "icon-path=/usr/share/icons/Adwaita:/usr/share/icons/hicolor\n");
}

// Starts sway headless with the pixman software renderer and no input devices, then scans
// runtimeDir until a Wayland socket and an IPC socket both exist.
Expected<void> startCompositor(Session& s) {
  Expected<pid_t> sway =
      startDaemon(s, "sway",
                  {"unshare", "--user", "--map-user=1000", "--map-group=1000", "sway", "-c",
                   std::string(E2E_SOURCE_DIR) + "/sway.config"},
                  // sway refuses to run as root; in a user namespace it is user 1000 to itself
                  // while its sockets still belong to the caller.
                  {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"});
  if (!sway) return std::unexpected(sway.error());
  // Each poll rescans the whole directory. SWAYSOCK was cleared by pointEnvironmentAtSession, so a
  // value in the environment can only come from this scan and serves as the second half of the
  // readiness test.
  Expected<void> up = waitUntil("sway", [&] {
    for (const auto& entry : fs::directory_iterator(s.runtimeDir)) {
      std::string name = entry.path().filename().string();
      // The .lock file beside each Wayland socket is skipped, and isSocket rejects a path that is
      // not yet a bound socket.
      if (name.starts_with("wayland-") && !name.ends_with(".lock") && isSocket(entry.path())) {
        s.waylandDisplay = name;
      }
      if (name.starts_with("sway-ipc.") && isSocket(entry.path())) {
        setVariable("SWAYSOCK", entry.path().string());
      }
    }
    return !s.waylandDisplay.empty() && getenv("SWAYSOCK") != nullptr;
  });
  if (!up) return up;
  // Exported only after sway is up, so programs launched later connect to this compositor.
  setVariable("WAYLAND_DISPLAY", s.waylandDisplay);
  return {};
}

// Runs a session bus on runtimeDir/bus with the test's config; mako, the busctl calls and the
// monitor rely on the address exported once the socket exists.
Expected<void> startBus(Session& s) {
  std::string socket = s.runtimeDir + "/bus";
  Expected<pid_t> bus =
      startDaemon(s, "dbus",
                  {"dbus-daemon", "--nofork",
                   "--config-file=" + std::string(E2E_SOURCE_DIR) + "/session-bus.conf",
                   "--address=unix:path=" + socket});
  if (!bus) return std::unexpected(bus.error());
  if (Expected<void> up = waitUntil("the session bus", [&] { return isSocket(socket); }); !up)
    return up;
  setVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket);
  return {};
}

// Xvfb writes its chosen display number here, ending with a newline.
std::string displayNumberFile(const Session& s) { return s.runtimeDir + "/x-display"; }

// Xvfb takes the longest to come up; it starts first and is waited for last.
Expected<void> launchXServer(Session& s) {
  // -displayfd lets Xvfb pick a free display number: other X servers may run here.
  Expected<pid_t> x =
      startDaemon(s, "xvfb",
                  {"sh", "-c", "exec Xvfb -displayfd 3 -screen 0 640x360x24 -nolisten tcp 3>\"$0\"",
                   displayNumberFile(s)});
  // Only the launch is checked here: the shell opens the file passed as $0 on descriptor 3 and
  // execs Xvfb, and startTray waits for the number later.
  if (!x) return std::unexpected(x.error());
  return {};
}

// Looks for trayer's panel by its window class in the root window tree.
bool trayerPanelShown() {
  return capture({"xwininfo", "-root", "-tree"}, 5).out.find("(\"panel\" \"trayer\")") !=
         std::string::npos;
}

// Now and then (a few starts in a hundred) trayer fails to open the display and
// exits at once; it is started again.
Expected<void> startTray(Session& s) {
  // The trailing newline shows the number has been written completely, so a half-written file is
  // not read.
  Expected<void> up =
      waitUntil("Xvfb", [&] { return text::endsWith(readFile(displayNumberFile(s)), "\n"); });
  if (!up) return up;
  // E.g. a file holding "1\n" gives ":1".
  s.xDisplay = ":" + std::string(text::trim(readFile(displayNumberFile(s))));
  setVariable("DISPLAY", s.xDisplay);
  // Up to five tries; a trayer that exits at once is popped from daemons again, so only the one
  // that stays is kept.
  for (int attempt = 0; attempt < 5; ++attempt) {
    Expected<pid_t> trayer =
        startDaemon(s, "trayer",
                    {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                     "--height", "32", "--transparent", "false"});
    if (!trayer) return std::unexpected(trayer.error());
    bool exited = false;
    Expected<void> shown = waitUntil("trayer", [&] {
      // waitFor with timeout 0 only checks whether trayer has already exited, ending this try
      // early instead of after the full timeout.
      exited = waitFor(*trayer, 0).has_value();
      return exited || trayerPanelShown();
    });
    // Either the panel showed or the wait timed out with trayer still running; both end the
    // retries, returning success or the timeout error.
    if (!exited) return shown;
    // The last entry is this trayer, pushed by startDaemon above.
    s.daemons.pop_back();
  }
  return fail("desktop: trayer could not connect to Xvfb");
}

// A Notify call that the bus driver rejects, unseen by mako: once the monitor has
// logged it, it logs everything that follows.
bool monitorLogsProbe(const Session& s) {
  // The arguments fill the Notify signature with the probe app name and empty or zero values; the
  // reply is ignored, only the monitor's log matters.
  capture({"busctl", "--user", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
           "org.freedesktop.Notifications", "Notify", "susssasa{sv}i", std::string(kProbeApp), "0",
           "", "", "", "0", "0", "0"},
          2);
  // Gives the log 0.3 s per probe; the outer waitUntil repeats the whole probe, so a call sent
  // before the monitor subscribed is followed by another.
  return eventually(
      [&] { return readFile(s.notificationLog).find(kProbeApp) != std::string::npos; }, 0.3);
}

// Starts the programs without waiting for them; waitForDesktopPrograms checks each later. They
// rely on the Wayland and bus variables exported by the earlier steps.
Expected<void> startDesktopPrograms(Session& s) {
  s.notificationLog = logPath(s, "notifications.jsonl");
  // The monitor's shell redirects into $0, the log path, and hands $1, the match rule, to busctl;
  // the clock reprints the time every 0.1 s so every frame differs.
  const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
      {"mako", {"mako"}},
      {"busctl-monitor",
       {"sh", "-c", "exec busctl --user monitor --json=short --match \"$1\" >\"$0\"",
        s.notificationLog,
        "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"}},
      {"wayvnc", {"wayvnc", "-u", s.runtimeDir + "/vnc"}},
      {"clock",
       {"foot", "-e", "sh", "-c",
        "while :; do t=$(date +%T.%N); echo \"$t  $t  $t  $t  $t\"; sleep 0.1; done"}},
  };
  // Stops at the first failed launch; programs already started stay in daemons for stopSession.
  for (const auto& [name, argv] : programs) {
    if (Expected<pid_t> pid = startDaemon(s, name, argv); !pid) return std::unexpected(pid.error());
  }
  return {};
}

// Runs PulseAudio in the foreground without its default script (-n), loading the native socket
// protocol, a null sink and module-always-sink, and never exits when idle.
Expected<void> startSound(Session& s) {
  Expected<pid_t> pulse =
      startDaemon(s, "pulseaudio",
                  {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                   "--load=module-native-protocol-unix",
                   "--load=module-null-sink sink_name=reelkeep_null", "--load=module-always-sink"});
  if (!pulse) return std::unexpected(pulse.error());
  // Ready once pactl info succeeds against the new server.
  return waitUntil("PulseAudio", [] { return succeeded(capture({"pactl", "info"}, 2)); });
}

// A text match on the tree's JSON, so it depends on the exact "app_id": "…" spacing swaymsg
// prints.
bool windowWithAppIdExists(std::string_view appId) {
  Captured tree = capture({"swaymsg", "-t", "get_tree", "-r"}, 5);
  return tree.out.find(text::concat("\"app_id\": \"", appId, "\"")) != std::string::npos;
}

// Asks the bus alone: `busctl status` also wants the owner's credentials, which a
// container without a cgroup file system can't give.
bool notificationDaemonOnBus() {
  Captured answer = capture({"busctl", "--user", "call", "org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", "s",
                             "org.freedesktop.Notifications"},
                            2);
  // busctl prints the boolean reply as "b true"; trim drops the trailing newline.
  return succeeded(answer) && text::trim(answer.out) == "b true";
}

// Waits in order for wayvnc, mako, the monitor and the clock window, stopping at the first
// timeout; the first check also stores the working connection in s.input.
Expected<void> waitForDesktopPrograms(Session& s) {
  Expected<void> up = waitUntil("wayvnc", [&] {
    // A failed attempt leaves s.input untouched and is retried on the next poll.
    Expected<vnc::Connection> input = vnc::connect(s.runtimeDir + "/vnc");
    if (input) s.input = *input;
    return input.has_value();
  });
  if (up)
    up = waitUntil("mako", [] {
      return notificationDaemonOnBus();
    });
  if (up) up = waitUntil("the notification monitor", [&] { return monitorLogsProbe(s); });
  if (up) up = waitUntil("the clock terminal", [] { return windowWithAppIdExists("foot"); });
  return up;
}

// The private network in-session gives starts with loopback down.
Expected<void> bringUpLoopback() {
  // Any socket serves as a handle for interface ioctls.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(text::concat("desktop: socket: ", errnoText(errno)));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  int result = ioctl(fd, SIOCGIFFLAGS, &request);
  // Sets IFF_UP only when it is missing, keeping the other flags; if loopback is already up
  // nothing is written.
  if (result == 0 && !(request.ifr_flags & IFF_UP)) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    result = ioctl(fd, SIOCSIFFLAGS, &request);
  }
  // errno is saved before close can change it; it belongs to whichever ioctl ran last.
  int err = errno;
  close(fd);
  if (result == 0) return {};
  return fail(text::concat("desktop: bring up loopback: ", errnoText(err)));
}

// s.home defaults to dir/home; a separate home given in options is emptied as well.
Expected<void> prepareDirectories(Session& s, const SessionOptions& options) {
  std::error_code error;
  fs::remove_all(options.dir, error);
  s.dir = options.dir;
  s.home = options.home.empty() ? s.dir + "/home" : options.home;
  fs::remove_all(s.home, error);
  s.logs = s.dir + "/logs";
  s.screenshots = s.dir + "/screenshots";
  for (const std::string& dir : {s.home, s.logs, s.screenshots}) fs::create_directories(dir, error);
  if (error) return fail(text::concat("desktop: create ", s.dir, ": ", error.message()));
  // Sockets live in /tmp: a build tree's path may be too long for a socket address.
  char pattern[] = "/tmp/reelkeep-e2e-XXXXXX";
  // mkdtemp replaces the XXXXXX in place and creates the directory with mode 0700, so pattern then
  // holds the real path.
  if (mkdtemp(pattern) == nullptr) return failOn("mkdtemp", pattern, errno);
  s.runtimeDir = pattern;
  return {};
}

}  // namespace

// Passes only when PID 1's command line has at least four words, the first being sh and the fourth
// kNamespaceMarker; a short or unreadable command line fails.
Expected<void> requirePrivateProcessTable() {
  std::vector<std::string> init = commandLineOf(1);
  bool ours = init.size() >= 4 && init[0] == "sh" && init[3] == kNamespaceMarker;
  if (ours) return {};
  return fail(
      text::concat("desktop: run this through tests/desktop/e2e/in-session: it needs a "
                   "private process table (PID 1 here is not its shell)"));
}

Expected<Session> startSession(const SessionOptions& options) {
  if (Expected<void> inside = requirePrivateProcessTable(); !inside)
    return std::unexpected(inside.error());
  Session s;
  Expected<void> up = bringUpLoopback();
  if (up) up = prepareDirectories(s, options);
  // The environment and configs change only after the directories exist, since HOME and
  // XDG_RUNTIME_DIR point into them.
  if (up) {
    pointEnvironmentAtSession(s);
    writeConfigs(s);
    up = launchXServer(s);
  }
  if (up) up = startCompositor(s);
  if (up) up = startBus(s);
  if (up) up = startDesktopPrograms(s);
  // Runs after the desktop programs, giving Xvfb their start-up time to come up before it is
  // awaited.
  if (up) up = startTray(s);
  if (up && options.sound) up = startSound(s);
  if (up) up = waitForDesktopPrograms(s);
  // stopSession copes with a partly built session: only started daemons are listed and an empty
  // runtimeDir is skipped.
  if (!up) {
    stopSession(s);
    return std::unexpected(up.error());
  }
  return s;
}

// SIGTERM goes to every daemon first so they shut down together; stop is then called on each,
// newest first.
void stopSession(Session& session) {
  // vnc::close does nothing for fd -1, so a session that never connected is fine.
  vnc::close(session.input);
  for (const Daemon& daemon : session.daemons) kill(daemon.pid, SIGTERM);
  for (auto it = session.daemons.rbegin(); it != session.daemons.rend(); ++it) stop(it->pid, 2);
  session.daemons.clear();
  std::error_code ignored;
  // runtimeDir is empty when setup failed before mkdtemp, and then nothing is removed.
  if (!session.runtimeDir.empty()) fs::remove_all(session.runtimeDir, ignored);
}

std::string logPath(const Session& session, const std::string& name) {
  return session.logs + "/" + name;
}

}  // namespace e2e
