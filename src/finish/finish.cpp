/*
 * Runs the after-recording steps in order: find the newest recording, ask for a name (offering its
 * current one), rename it, then offer actions on whichever path resulted.
 */
#include "finish/finish.h"

#include <string>

#include "desktop/notify.h"
#include "finish/actions.h"
#include "finish/filename.h"
#include "finish/latest.h"
#include "finish/rename.h"
#include "text.h"

namespace finish {

void handleRecordingStopped() {
  std::string latestFile = getLatestRecording();
  if (latestFile.empty()) {
    desktop::notify("No recording file found", "critical");
    return;
  }
  std::string newFilename = askForFilename(text::baseName(latestFile));
  std::string newPath = giveRecordingName(latestFile, newFilename);
  offerActions(newPath);
}

}  // namespace finish
