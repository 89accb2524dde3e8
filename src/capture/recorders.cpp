#include "capture/recorders.h"

#include <string>
#include <string_view>

#include "capture/process.h"
#include "capture/procfs.h"
#include "names.h"
#include "run.h"
#include "text.h"

namespace capture {

Recorders findRecorders() {
  run::Command search{"pgrep", {std::string(names::kRecorder)}};
  Expected<std::string> listing = run::output(search);
  if (!listing || listing->empty()) return {};
  Recorders found;
  for (std::string_view line : text::split(text::trim(*listing), '\n')) {
    Expected<std::int64_t> pid = text::parseInt(line);
    if (pid && isZombie(*pid)) continue;
    found.active = true;
    if (pid && *pid > 0) found.pids.push_back(*pid);
  }
  return found;
}

}  // namespace capture
