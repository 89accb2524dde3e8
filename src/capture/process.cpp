#include "capture/process.h"

#include "placeholder.h"

namespace capture {

bool isProcessRunning(std::int64_t) {
  notAvailableYet();
  return false;
}

void stopRecording(std::int64_t) { notAvailableYet(); }

}  // namespace capture
