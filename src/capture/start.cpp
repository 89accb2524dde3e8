#include "capture/start.h"

#include "placeholder.h"

namespace capture {

void startRecording() { notAvailableYet(); }

}  // namespace capture
