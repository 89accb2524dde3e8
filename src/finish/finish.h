#pragma once

namespace finish {

/// After the recorder has stopped: find the newest recording, let the user rename
/// it, offer open/upload, and announce where it was saved.
void handleRecordingStopped();

}  // namespace finish
