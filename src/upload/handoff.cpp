#include "upload/handoff.h"

#include <unistd.h>

#include <string>
#include <system_error>
#include <thread>

#include "desktop/dialog.h"
#include "desktop/notify.h"
#include "fileio.h"
#include "run.h"
#include "text.h"

namespace upload {
namespace {

constexpr std::string_view kCopiedLabel = "--text=URL copied to clipboard:";
constexpr std::string_view kShownLabel = "--text=Upload URL:";
constexpr std::string_view kCopiedMessage = "Upload successful! URL copied to clipboard.";

// A failed write means the reader has gone: there is nothing more to do.
void writeAllAndClose(int fd, const std::string& bytes) {
  [[maybe_unused]] MaybeError ignored = fileio::writeAll(fd, bytes, "pipe");
  ::close(fd);
}

// Runs the command with `input` as its whole standard input and waits for it. A
// separate writer feeds the pipe, so input larger than the pipe can't block us
// before the command has even started. False when the pipe can't be made.
bool runFedWith(run::Command& cmd, std::string_view input) {
  Expected<int> stdinFd = run::stdinPipe(cmd);
  if (!stdinFd) return false;
  try {
    std::thread(writeAllAndClose, *stdinFd, std::string(input)).detach();
  } catch (const std::system_error&) {
    ::close(*stdinFd);  // no writer: the command gets end-of-input at once
  }
  [[maybe_unused]] MaybeError ignored = run::run(cmd);
  return true;
}

void showUrl(std::string_view label, std::string_view url) {
  run::Command resultDialog = dialog::command(
      {"--text-info", "--title=Upload Successful", std::string(label), "--editable=false",
       "--wrap", "--width=500", "--height=100", "--center", "--button=OK:0"});
  runFedWith(resultDialog, desktop::cutForDisplay(url));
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
