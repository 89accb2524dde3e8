/*
 * Shows a list dialog of actions for a saved recording, reads the chosen row back by substring,
 * and carries it out. offerActions runs askForActions, then chooseActions, then the upload before
 * the opener, and ends with announceSaved on every path. Failures are logged and shown, but they
 * never skip the announcement.
 */
#include "finish/actions.h"

#include "build_config.h"
#include "desktop/dialog.h"
#include "desktop/notify.h"
#include "log.h"
#include "run.h"
#include "text.h"
#include "upload/upload.h"

namespace finish {
namespace {

constexpr std::string_view kOpenRow = "Open Recording";
constexpr std::string_view kBothRow = "Both Open and Upload";
constexpr std::string_view kNothingRow = "Do Nothing";

// One function builds this row, so the text offered in askForActions and the text chooseActions
// searches for stay identical.
std::string uploadRow() { return text::concat("Upload to ", build_config::kUploadHost); }

Expected<std::string> askForActions(const std::string& newPath) {
  // The path is passed through markupEscaped before it goes into --text, as the error text is in
  // openRecording.
  return desktop::dialog::ask({
      "--list",
      "--title=Recording Saved",
      text::concat("--text=Recording saved to ", desktop::dialog::markupEscaped(newPath)),
      "--column=Action",
      std::string(kOpenRow),
      uploadRow(),
      std::string(kBothRow),
      std::string(kNothingRow),
      "--width=400",
      "--height=250",
      "--center",
      "--button=OK:0",
      "--window-icon=camera-video",
  });
}

void uploadRecording(const std::string& newPath) {
  logger::log("User selected to upload file: " + newPath);
  Expected<std::string> url = upload::uploadTo0x0(newPath);
  if (!url) {
    // A failed upload gets a critical notification; a successful one is only logged, so the URL
    // appears in no dialog.
    desktop::notifyAndLog("Upload failed: " + url.error().message, "critical");
    return;
  }
  logger::log("Upload successful: " + *url);
}

// The opener outlives the run and is never waited for; only a failed start is shown.
void openRecording(const std::string& newPath) {
  run::Command opener{"xdg-open", {newPath}};
  Expected<pid_t> started = run::start(opener);
  if (started) return;
  std::string message = "Failed to open video: " + started.error().message;
  logger::log(message);
  [[maybe_unused]] Expected<void> dismissed = desktop::dialog::show(
      {"--error", "--title=Error",
       text::concat("--text=Failed to open video: ",
                    desktop::dialog::markupEscaped(started.error().message)),
       "--center", "--button=OK:0"});
}

void announceSaved(const std::string& newPath) {
  desktop::notify("Recording saved to " + newPath, "normal");
}

}  // namespace

Actions chooseActions(std::string_view selectedAction) {
  // This is a substring test, so any text around the row name in the answer doesn't matter. For
  // example, "Both Open and Upload" fails the first two tests and gives {true, true}.
  auto contains = [&](std::string_view row) {
    return selectedAction.find(row) != std::string_view::npos;
  };
  if (contains(kOpenRow)) return {true, false};
  if (contains(uploadRow())) return {false, true};
  if (contains(kBothRow)) return {true, true};
  return {};
}

void offerActions(const std::string& newPath) {
  Expected<std::string> selectedAction = askForActions(newPath);
  // A cancelled or failed dialog does neither action but still announces the saved path.
  if (!selectedAction) {
    logger::log("Action dialog failed: " + selectedAction.error().message);
    announceSaved(newPath);
    return;
  }
  logger::log("Selected action: " + *selectedAction);
  Actions actions = chooseActions(*selectedAction);
  if (actions.upload) uploadRecording(newPath);
  if (actions.open) openRecording(newPath);
  announceSaved(newPath);
}

}  // namespace finish
