#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "capture/lockfile.h"
#include "capture/process.h"
#include "capture/recorders.h"
#include "capture/start.h"
#include "capture/tray.h"
#include "desktop/dependencies.h"
#include "desktop/notify.h"
#include "finish/finish.h"
#include "log.h"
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

void runMode(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--status") {
    status::statusMode();
    return;
  }
  if (!run_guard::acquire()) return;
  if (std::vector<std::string> missing = desktop::checkDependencies(); !missing.empty()) {
    desktop::showMissingDependencies(missing);
    return;
  }
  toggle();
}

// Even the log entry may fail to be made when memory has run out.
void logUnexpectedFailure(std::string_view what) noexcept {
  try {
    logger::log(std::string("Unexpected failure: ").append(what));
  } catch (...) {
  }
}

}  // namespace

// Whatever goes wrong on the way, the run ends like every other: with status 0.
int main(int argc, char** argv) {
  startup::prepareProcess();
  try {
    startup::init();
    runMode(argc, argv);
  } catch (const std::exception& failure) {
    logUnexpectedFailure(failure.what());
  } catch (...) {
    logUnexpectedFailure("unknown exception");
  }
  return 0;
}
