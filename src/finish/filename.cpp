/*
 * Asks for the recording's file name in an entry dialog and turns the answer into a name ending in
 * ".mp4", falling back to the offered default.
 */
#include "finish/filename.h"

#include "desktop/dialog.h"
#include "log.h"
#include "names.h"
#include "text.h"

namespace finish {
namespace {


}  // namespace

std::string filenameFromAnswer(std::string_view answer, std::string_view defaultName) {
  std::string_view trimmed = text::trim(answer);
  if (trimmed.empty()) return std::string(defaultName);
  // For example, "clip" becomes "clip.mp4", "clip.mp4" stays as it is, and a blank answer returns
  // the default.
  if (text::endsWith(trimmed, names::kRecordingSuffix)) return std::string(trimmed);
  return text::concat(trimmed, names::kRecordingSuffix);
}

std::string askForFilename(std::string_view defaultName) {
  Expected<std::string> answer = desktop::dialog::ask({
      "--entry",
      "--title=Save Recording",
      "--text=Enter a name for your recording:",
      text::concat("--entry-text=", defaultName),
      "--center",
      "--window-icon=document-save",
  });
  if (!answer) {
    logger::log("Filename dialog failed: " + answer.error().message);
    return std::string(defaultName);
  }
  return filenameFromAnswer(*answer, defaultName);
}

}  // namespace finish
