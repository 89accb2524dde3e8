#include "capture/start.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/lockfile.h"
#include "capture/process.h"
#include "capture/selection.h"
#include "capture/tray.h"
#include "desktop/notify.h"
#include "error.h"
#include "log.h"
#include "names.h"
#include "run.h"
#include "text.h"

namespace capture {
namespace {

constexpr std::string_view kStartedMessage = "Recording started. Press Ctrl+C to stop.";
// Without a usable output, area or audio source the recorder gives up well within this.
constexpr std::chrono::milliseconds kStartupGrace{300};

std::vector<std::string> recorderArgs(const std::string& filePath, const std::string& geometry,
                                      bool includeAudio) {
  std::vector<std::string> args = {"-f", filePath, "-g", geometry};
  if (includeAudio) args.emplace_back("-a");
  return args;
}

// The recorder answers its own "overwrite?" question with yes when its input is
// empty, so a name already taken (the clock set back, a repeated hour after a
// daylight-saving change) would cost an earlier recording.
Expected<pid_t> startUnlessTaken(const run::Command& recorder, const std::string& filePath) {
  struct stat existing {};
  if (::lstat(filePath.c_str(), &existing) == 0) {
    return failOn("open", filePath, EEXIST);
  }
  return run::start(recorder);
}

std::string describeEarlyEnd(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// A recorder that ends at once wrote nothing: its lock file would make the next
// press stop a recording that never was.
bool endedAtOnce(pid_t recorder, std::chrono::steady_clock::time_point started) {
  std::this_thread::sleep_until(started + kStartupGrace);
  std::optional<int> status = run::endStatus(recorder);
  if (!status) return false;
  removeLockFile();
  desktop::notifyAndLog(text::concat("Failed to start recording: the recorder ended at once (",
                                     describeEarlyEnd(*status), ")"),
                        "critical");
  return true;
}

}  // namespace

std::string formatTimestamp(const std::tm& localTime) {
  char stamp[64];
  std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &localTime);
  return std::string(stamp, length);
}

std::string getTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return formatTimestamp(local);
}

void startRecording() {
  std::string saveDir = names::saveDirPath();
  bool includeAudio = getAudioSelection();
  std::string geometry = getAreaSelection();
  if (geometry.empty()) {
    desktop::notify("Recording cancelled: No area selected", "critical");
    return;
  }
  // The name is stamped after the area is chosen, when recording really begins.
  std::string fileName = text::concat("recording_", getTimestamp(), names::kRecordingSuffix);
  std::string filePath = text::joinPath({saveDir, fileName});
  run::Command recorder{std::string(names::kRecorder),
                        recorderArgs(filePath, geometry, includeAudio)};
  auto started = std::chrono::steady_clock::now();
  Expected<pid_t> pid = startUnlessTaken(recorder, filePath);
  if (!pid) {
    return desktop::notifyAndLog("Failed to start recording: " + pid.error().message, "critical");
  }
  if (Expected<void> locked = createLockFile(*pid); !locked) {
    desktop::notifyAndLog("Failed to create lock file: " + locked.error().message, "critical");
    // A recorder that no later run could find must not keep running.
    ::kill(*pid, SIGKILL);
    return;
  }
  if (endedAtOnce(*pid, started)) return;
  startTrayIndicator(*pid);
  desktop::notify(kStartedMessage, "normal");
  logger::log(text::concat("Recording started with PID ", std::to_string(*pid)));
}

}  // namespace capture
