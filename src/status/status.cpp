#include "status/status.h"

#include "placeholder.h"

namespace status {

void statusMode() { notAvailableYet(); }

}  // namespace status
