#include <cstdint>
#include <string_view>
#include <vector>

#include "capture/lockfile.h"
#include "capture/process.h"
#include "capture/procfs.h"
#include "capture/start.h"
#include "capture/tray.h"
#include "desktop/dependencies.h"
#include "desktop/notify.h"
#include "finish/finish.h"
#include "run.h"
#include "run_guard.h"
#include "startup.h"
#include "status/status.h"
#include "text.h"

namespace {

struct Recorders {
  bool active = false;               ///< the process-table search listed at least one
  std::vector<std::int64_t> pids;    ///< the positive process ids it listed
};

// Every process whose name contains "wf-recorder"; a failed search finds none. A
// recorder that has ended but was not reaped yet is listed too, and is left out.
Recorders findRecorders() {
  run::Command search{"pgrep", {std::string(capture::kRecorderName)}};
  Expected<std::string> listing = run::output(search);
  if (!listing || listing->empty()) return {};
  Recorders found;
  for (std::string_view line : text::split(text::trim(*listing), '\n')) {
    Expected<std::int64_t> pid = text::parseInt(line);
    if (pid && capture::isZombie(*pid)) continue;
    found.active = true;
    if (pid && *pid > 0) found.pids.push_back(*pid);
  }
  return found;
}

void toggle() {
  Recorders recorders = findRecorders();
  capture::LockCheck lock = capture::checkLockFile();
  if (!lock.hasLock && !recorders.active) {
    capture::endStaleTrayIndicators();  // left by a recording stopped from its icon
    capture::startRecording();
    return;
  }
  desktop::notify("Stopping recording...", "normal");
  if (lock.hasLock) {
    capture::stopRecording(lock.pid);
    capture::removeLockFile();
  }
  for (std::int64_t pid : recorders.pids) capture::stopRecording(pid);
  capture::endStaleTrayIndicators();
  finish::handleRecordingStopped();
}

}  // namespace

int main(int argc, char** argv) {
  prepareProcess();
  init();
  if (argc > 1 && std::string_view(argv[1]) == "--status") {
    status::statusMode();
    return 0;
  }
  if (!run_guard::acquire()) return 0;
  if (!desktop::checkDependencies()) {
    desktop::showMissingDependencies();
    return 0;
  }
  toggle();
  return 0;
}
