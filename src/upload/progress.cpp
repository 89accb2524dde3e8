#include "upload/progress.h"

#include <unistd.h>

#include "build_config.h"
#include "desktop/dialog.h"
#include "text.h"
#include "upload/upload.h"

namespace upload {

run::Command progressDialog() {
  return desktop::dialog::command({"--progress", "--title=Uploading Recording",
                          text::concat("--text=Uploading to ", build_config::kUploadHost, "..."),
                          "--auto-close", "--auto-kill", "--center",
                          "--window-icon=network-transmit", "--percentage=0"});
}

void reportProgress(int progressIn, int percent) {
  std::string line = std::to_string(percent) + "\n";
  // A line is far below the pipe's atomic size: one write either takes it all or fails.
  [[maybe_unused]] ssize_t ignored = ::write(progressIn, line.data(), line.size());
}

}  // namespace upload
