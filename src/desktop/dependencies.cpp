/*
 * Checks that the external tools the program runs are found on PATH, in the order of
 * kDependencies, and reports those that aren't. checkDependencies notifies and logs the missing
 * names as one message. showMissingDependencies shows them in an error dialog and ignores how it
 * was closed.
 */
#include "desktop/dependencies.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/dialog.h"
#include "desktop/notify.h"
#include "run.h"
#include "text.h"

namespace desktop {
namespace {

constexpr std::array<std::string_view, 4> kDependencies = {"wf-recorder", "slurp", "yad",
                                                            "xdg-open"};

// Joins with ", ": {"slurp", "yad"} gives "slurp, yad" and an empty list gives an empty string.
std::string joinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

// The tools without which a toggle run can neither start nor stop a recording.
std::vector<std::string> missingDependencies() {
  std::vector<std::string> missing;
  for (std::string_view name : kDependencies) {
    // Each name is looked up separately, so every missing tool is listed, not just the first.
    if (!run::lookPath(name)) missing.emplace_back(name);
  }
  return missing;
}

}  // namespace

std::vector<std::string> checkDependencies() {
  std::vector<std::string> missing = missingDependencies();
  if (!missing.empty()) notifyAndLog("Missing dependencies: " + joinNames(missing), "critical");
  return missing;
}

void showMissingDependencies(const std::vector<std::string>& missing) {
  // However the dialog ends, the run ends with it.
  [[maybe_unused]] Expected<void> dismissed =
      dialog::show({"--error", "--title=Missing Dependencies",
                    text::concat("--text=Missing dependencies: ", joinNames(missing),
                                 "\n\nPlease install them to use this application."),
                    "--center", "--button=OK:0"});
}

}  // namespace desktop
