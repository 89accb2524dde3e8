#include <string_view>

#include "capture/lockfile.h"
#include "capture/process.h"
#include "capture/start.h"
#include "capture/tray.h"
#include "desktop/dependencies.h"
#include "desktop/notify.h"
#include "finish/finish.h"
#include "run.h"
#include "startup.h"
#include "status/status.h"
#include "text.h"

namespace {

struct Recorders {
  bool active = false;  ///< the process-table search listed at least one
  std::string listing;  ///< its output, one process id per line
};

// Every process whose name contains "wf-recorder"; a failed search finds none.
Recorders findRecorders() {
  run::Command search{"pgrep", {"wf-recorder"}};
  Expected<std::string> listing = run::output(search);
  if (!listing || listing->empty()) return {};
  return {true, std::move(*listing)};
}

void stopListedRecorders(std::string_view listing) {
  for (std::string_view line : text::split(text::trim(listing), '\n')) {
    Expected<std::int64_t> pid = text::parseInt(line);
    if (pid && *pid > 0) capture::stopRecording(*pid);
  }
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
  if (recorders.active) stopListedRecorders(recorders.listing);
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
  if (!desktop::checkDependencies()) {
    desktop::showMissingDependencies();
    return 0;
  }
  toggle();
  return 0;
}
