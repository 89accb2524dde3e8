/*
 * Manages the tray indicator, a dialog-tool notification whose click runs "kill -INT" on the
 * recorder. startTrayIndicator builds its arguments from kFixedArgs and kCommandPrefix.
 * trayIndicatorRecorder recognises an indicator by finding those same values in a /proc command
 * line, so changing either constant changes both the building and the recognising.
 * endStaleTrayIndicators walks /proc, reads the command lines of this user's processes, and
 * interrupts each indicator whose recorder is no longer running.
 */
#include "capture/tray.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "capture/process.h"
#include "desktop/dialog.h"
#include "fileio.h"
#include "owners.h"
#include "run.h"
#include "text.h"

namespace capture {
namespace {

constexpr std::string_view kCommandPrefix = "--command=kill -INT ";
constexpr std::array<std::string_view, 3> kFixedArgs = {
    "--notification", "--image=media-record", "--text=Recording in progress. Click to stop."};

// The command line of a process of ours, or nothing.
std::optional<std::string> ownCommandLine(std::string_view pid) {
  Expected<fileio::FileContent> cmdline = fileio::readWholeFile(
      text::concat("/proc/", pid, "/cmdline"), fileio::Owner::thisUser);
  if (!cmdline) return std::nullopt;
  return std::move(cmdline->bytes);
}

}  // namespace

void startTrayIndicator(pid_t recorder) {
  std::vector<std::string> args(kFixedArgs.begin(), kFixedArgs.end());
  // The command argument must stay last, since trayIndicatorRecorder reads it from the end.
  args.push_back(text::concat(kCommandPrefix, std::to_string(recorder)));
  run::Command tray = desktop::dialog::command(std::move(args));
  [[maybe_unused]] Expected<pid_t> started = run::start(tray);
}

std::optional<std::int64_t> trayIndicatorRecorder(std::string_view cmdline) {
  // Without the trailing NUL the text is not a complete command line of the expected form.
  if (!text::endsWith(cmdline, std::string_view("\0", 1))) return std::nullopt;
  cmdline.remove_suffix(1);
  std::vector<std::string_view> args = text::split(cmdline, '\0');
  // The dialog tool's own name (or, for a script, its path) comes right before.
  if (args.size() < kFixedArgs.size() + 2) return std::nullopt;
  // For "yad\0--notification\0--image=media-record\0--text=...\0--command=kill -INT 4242\0", the
  // split gives 5 arguments, first is 5 - 3 - 1 = 1, args[0] is "yad" and the result is 4242.
  std::size_t first = args.size() - kFixedArgs.size() - 1;
  if (text::baseName(args[first - 1]) != "yad") return std::nullopt;
  for (std::size_t i = 0; i < kFixedArgs.size(); ++i) {
    if (args[first + i] != kFixedArgs[i]) return std::nullopt;
  }
  std::string_view command = args.back();
  if (!command.starts_with(kCommandPrefix)) return std::nullopt;
  Expected<std::int64_t> recorder = text::parseInt(command.substr(kCommandPrefix.size()));
  if (!recorder) return std::nullopt;
  return *recorder;
}

// Left up, an indicator would go on claiming a recording, and a click would
// interrupt whatever process has since been given the recorder's id.
void endStaleTrayIndicators() {
  DirectoryStream proc(::opendir("/proc"));
  if (!proc) return;
  while (const dirent* entry = ::readdir(proc.get())) {
    std::string_view pid = entry->d_name;
    // Skips entries such as "self" that aren't process ids.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    std::optional<std::string> cmdline = ownCommandLine(pid);
    if (!cmdline) continue;
    std::optional<std::int64_t> recorder = trayIndicatorRecorder(*cmdline);
    Expected<std::int64_t> tray = text::parseInt(pid);
    // Only the indicator's own positive pid is signalled, and only when its recorder is not
    // running.
    if (recorder && !isProcessRunning(*recorder) && tray && *tray > 0) {
      ::kill(static_cast<pid_t>(*tray), SIGINT);
    }
  }
}

}  // namespace capture
