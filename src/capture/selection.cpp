#include "capture/selection.h"

#include "desktop/dialog.h"
#include "desktop/notify.h"
#include "log.h"
#include "run.h"
#include "text.h"

namespace capture {

bool getAudioSelection() {
  // Closing the dialog, Escape, "No" and a dialog that can't run all mean no audio.
  bool includeAudio =
      desktop::dialog::show({"--question", "--title=Audio Selection",
                    "--text=Include audio in the recording?", "--button=No:1", "--button=Yes:0",
                    "--center", "--window-icon=audio-input-microphone"})
          .has_value();
  logger::log(text::concat("Include audio: ", includeAudio ? "true" : "false"));
  return includeAudio;
}

std::string getAreaSelection() {
  desktop::notify("Select area to record", "low");
  // The picker ends with a non-zero status when the selection is cancelled.
  run::Command picker{"slurp", {}};
  Expected<std::string> answer = run::output(picker);
  if (!answer) {
    logger::log(text::concat("Area selection failed: ", answer.error().message));
    return "";
  }
  std::string geometry(text::trim(*answer));
  logger::log(text::concat("Selected geometry: ", geometry));
  return geometry;
}

}  // namespace capture
