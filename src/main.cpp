#include <cstdint>
#include <string_view>

#include "capture/lockfile.h"
#include "capture/process.h"
#include "capture/recorders.h"
#include "capture/start.h"
#include "capture/tray.h"
#include "desktop/dependencies.h"
#include "desktop/notify.h"
#include "finish/finish.h"
#include "run_guard.h"
#include "startup.h"
#include "status/status.h"

namespace {

void toggle() {
  capture::Recorders recorders = capture::findRecorders();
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
  startup::prepareProcess();
  startup::init();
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
