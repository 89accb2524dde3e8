#include "capture/lockfile.h"

#include "placeholder.h"

namespace capture {

LockCheck checkLockFile() {
  notAvailableYet();
  return {};
}

MaybeError createLockFile(pid_t) {
  notAvailableYet();
  return std::nullopt;
}

void removeLockFile() { notAvailableYet(); }

}  // namespace capture
