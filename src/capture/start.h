#pragma once

namespace capture {

/// The start path: audio question, area, recorder, lock file, tray indicator.
void startRecording();

}  // namespace capture
