#include "status/status.h"

#include <unistd.h>

#include <cstdint>
#include <ctime>

#include "capture/recorders.h"
#include "fileio.h"
#include "log.h"
#include "names.h"
#include "run.h"
#include "status/elapsed.h"
#include "status/lines.h"
#include "status/starttime.h"
#include "text.h"

namespace status {
namespace {

std::string lineForStartTime(std::string_view startTimeStr) {
  Expected<std::time_t> start = parseStartTime(startTimeStr);
  if (!start) {
    logger::log(text::concat("Error parsing time: ", start.error().message, ", Time string: '",
                             startTimeStr, "'"));
    return std::string(kDurationErrorLine);
  }
  std::timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return recordingLine(minutesAndSeconds(elapsedSeconds(*start, now)));
}

// A status bar asks every second: a process table that doesn't answer soon is
// reported, not waited for.
constexpr int kQueryTimeLimitSeconds = 2;

std::string currentLine() {
  // The exact process name (pgrep -x), unlike the toggle's broader search.
  run::Command search{"pgrep", {"-x", std::string(names::kRecorder)}, kQueryTimeLimitSeconds};
  Expected<std::string> listing = run::output(search);
  // A search that did not finish says nothing about recorders.
  if (!listing && listing.error().kind == ErrorKind::kTimedOut) {
    return std::string(kStatusErrorLine);
  }
  // pgrep exits non-zero when nothing matches, and a missing pgrep finds nothing either.
  if (!listing) return std::string(kIdleLine);
  std::vector<std::string_view> own = capture::ownProcessLines(*listing);
  if (own.empty()) return std::string(kIdleLine);
  // Several recorders give several lines, which is not one process id.
  if (own.size() > 1) return std::string(kStatusErrorLine);
  Expected<std::int64_t> pid = text::parseInt(text::trim(own.front()));
  // Zero or less names no process, so ps is not asked about it.
  if (!pid || *pid <= 0) return std::string(kStatusErrorLine);
  run::Command query{"ps", {"-o", "lstart=", "-p", std::to_string(*pid)}, kQueryTimeLimitSeconds};
  Expected<std::string> started = run::output(query);
  if (!started) return std::string(kStatusErrorLine);
  return lineForStartTime(text::trim(*started));
}

}  // namespace

void statusMode() {
  // A failed write has nobody to be reported to.
  [[maybe_unused]] Expected<void> ignored =
      fileio::writeAll(STDOUT_FILENO, currentLine() + "\n", "standard output");
}

}  // namespace status
