#include "finish/finish.h"

#include "placeholder.h"

namespace finish {

void handleRecordingStopped() { notAvailableYet(); }

}  // namespace finish
