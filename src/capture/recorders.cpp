/*
 * Finds running recorder processes by running pgrep for the recorder's name with a 5 second limit.
 * It then drops lines whose process belongs to another user, and processes that are zombies. Any
 * remaining line marks a recorder as active, even a line that isn't a process id. Only positive
 * ids go into the list.
 */
#include "capture/recorders.h"

#include <string>
#include <string_view>

#include "capture/process.h"
#include "capture/procfs.h"
#include "names.h"
#include "run.h"
#include "text.h"

namespace capture {

namespace {

constexpr int kSearchTimeLimitSeconds = 5;

}  // namespace

// The process search lists every user's processes; another user's recorder is
// none of ours to stop.
std::vector<std::string_view> ownProcessLines(std::string_view listing) {
  std::vector<std::string_view> own;
  for (std::string_view line : text::split(text::trim(listing), '\n')) {
    Expected<std::int64_t> pid = text::parseInt(line);
    if (!pid || *pid <= 0 || !belongsToAnotherUser(*pid)) own.push_back(line);
  }
  return own;
}

Recorders findRecorders() {
  run::Command search{"pgrep", {std::string(names::kRecorder)}, kSearchTimeLimitSeconds};
  Expected<std::string> listing = run::output(search);
  if (!listing || listing->empty()) return {};
  Recorders found;
  for (std::string_view line : ownProcessLines(*listing)) {
    Expected<std::int64_t> pid = text::parseInt(line);
    if (pid && isZombie(*pid)) continue;
    found.active = true;
    if (pid && *pid > 0) found.pids.push_back(*pid);
  }
  return found;
}

}  // namespace capture
