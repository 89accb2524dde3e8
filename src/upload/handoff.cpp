#include "upload/handoff.h"

#include <string>

#include "desktop/dialog.h"
#include "desktop/notify.h"
#include "run.h"
#include "text.h"

namespace upload {
namespace {

constexpr std::string_view kCopiedLabel = "--text=URL copied to clipboard:";
constexpr std::string_view kShownLabel = "--text=Upload URL:";
constexpr std::string_view kCopiedMessage = "Upload successful! URL copied to clipboard.";

// Runs the command fed with `input`; false when it couldn't be given its input.
bool runFedWith(const run::Command& cmd, std::string_view input) {
  Expected<void> ran = run::runWithInput(cmd, std::string(input));
  return ran || !ran.error().message.starts_with(run::kPipeFailure);
}

void showUrl(std::string_view label, std::string_view url) {
  run::Command resultDialog = desktop::dialog::command(
      {"--text-info", "--title=Upload Successful", std::string(label), "--editable=false",
       "--wrap", "--width=500", "--height=100", "--center", "--button=OK:0"});
  // Standard input has no size limit of its own: the dialog shows the URL whole.
  runFedWith(resultDialog, url);
}

bool isInstalled(std::string_view tool) { return run::lookPath(tool).has_value(); }

}  // namespace

void handOffUrl(std::string_view url) {
  if (isInstalled("wl-copy")) {
    run::Command copy{"wl-copy", {}};
    if (!runFedWith(copy, url)) return;
    desktop::notify(kCopiedMessage, "normal");
  } else if (isInstalled("xclip")) {
    run::Command copy{"xclip", {"-selection", "clipboard"}};
    if (!runFedWith(copy, url)) return;
    showUrl(kCopiedLabel, url);
    desktop::notify(kCopiedMessage, "normal");
  } else {
    showUrl(kShownLabel, url);
    desktop::notify(text::concat("Upload successful! URL: ", url), "normal");
  }
}

}  // namespace upload
