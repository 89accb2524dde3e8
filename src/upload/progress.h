#pragma once

#include "run.h"

/// The upload's progress dialog: started, fed percentages on its standard input,
/// never waited for.
namespace upload {

/// The dialog tool's progress window for an upload to the file-drop service.
run::Command progressDialog();

/// Writes one percentage line. A dialog that has gone (closed at 100, closed by the
/// user, never started) makes the write fail, which is ignored.
void reportProgress(int progressIn, int percent);

}  // namespace upload
