#include "capture/process.h"

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <string>
#include <thread>

#include "capture/procfs.h"
#include "error.h"
#include "log.h"
#include "text.h"

namespace capture {
namespace {

using std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollPeriod{100};
constexpr std::chrono::seconds kTimeLimit{5};
constexpr std::string_view kAlreadyFinished = "os: process already finished";

// Zero and negative ids address process groups or every process, and larger
// ones would wrap around when narrowed: none of them names a single process.
bool namesOneProcess(std::int64_t pid) {
  return pid > 0 && pid <= std::numeric_limits<pid_t>::max();
}

Expected<void> interrupt(std::int64_t pid) {
  if (!namesOneProcess(pid)) return fail(std::string(kAlreadyFinished));
  if (::kill(static_cast<pid_t>(pid), SIGINT) == 0) return {};
  if (errno == ESRCH) return fail(std::string(kAlreadyFinished), ESRCH);
  return fail(errnoText(errno), errno);
}

// The recorder was started by an earlier run, so it is no child of ours and can
// only be watched by probing it.
bool waitUntilGone(std::int64_t pid) {
  const steady_clock::time_point deadline = steady_clock::now() + kTimeLimit;
  while (isProcessRunning(pid)) {
    steady_clock::time_point now = steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<steady_clock::duration>(kPollPeriod, deadline - now));
  }
  return true;
}

}  // namespace

// An ended process that nobody has reaped yet still takes signal 0.
bool isProcessRunning(std::int64_t pid) {
  return namesOneProcess(pid) && ::kill(static_cast<pid_t>(pid), 0) == 0 && !isZombie(pid);
}

void stopRecording(std::int64_t pid) {
  std::string id = std::to_string(pid);
  logger::log(text::concat("Stopping recording process: ", id));
  if (Expected<void> sent = interrupt(pid); !sent) {
    logger::log(text::concat("Failed to send SIGINT: ", sent.error().message));
    return;
  }
  if (waitUntilGone(pid)) {
    logger::log(text::concat("Process ", id, " terminated"));
  } else {
    // Nothing stronger is sent: the recorder may still be finishing its file.
    logger::log(text::concat("Timeout waiting for process ", id, " to terminate"));
  }
}

}  // namespace capture
