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

// Nobody answers a clipboard tool: one that hangs is given up, and left running.
constexpr int kClipboardTimeLimitSeconds = 5;

enum class Copy { kCopied, kNotCopied, kNoPipe };

// A tool has copied only when it ran and exited 0 in time: a clipboard tool without
// a compositor to talk to fails, and the URL is then on no clipboard.
Copy copyWith(run::Command tool, std::string_view url) {
  if (!run::lookPath(tool.program)) return Copy::kNotCopied;
  tool.timeLimitSeconds = kClipboardTimeLimitSeconds;
  Expected<void> ran = run::runWithInput(tool, std::string(url));
  if (ran) return Copy::kCopied;
  return ran.error().kind == ErrorKind::kNoPipe ? Copy::kNoPipe : Copy::kNotCopied;
}

void showUrl(std::string_view label, std::string_view url) {
  run::Command resultDialog = desktop::dialog::command(
      {"--text-info", "--title=Upload Successful", std::string(label), "--editable=false",
       "--wrap", "--width=500", "--height=100", "--center", "--button=OK:0"});
  // Standard input has no size limit of its own: the dialog shows the URL whole.
  [[maybe_unused]] Expected<void> shown = run::runWithInput(resultDialog, std::string(url));
}

}  // namespace

void handOffUrl(std::string_view url) {
  Copy copied = copyWith({"wl-copy", {}}, url);
  if (copied == Copy::kNotCopied) {
    copied = copyWith({"xclip", {"-selection", "clipboard"}}, url);
    if (copied == Copy::kCopied) showUrl(kCopiedLabel, url);
  }
  if (copied == Copy::kNoPipe) return;
  if (copied == Copy::kCopied) {
    desktop::notify(kCopiedMessage, "normal");
    return;
  }
  showUrl(kShownLabel, url);
  desktop::notify(text::concat("Upload successful! URL: ", url), "normal");
}

}  // namespace upload
