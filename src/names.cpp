/*
 * Reads HOME on each call; an unset HOME leaves "/Videos/Recordings".
 */
#include "names.h"

#include <cstdlib>

#include "text.h"

namespace names {

std::string saveDirPath() {
  const char* home = std::getenv("HOME");
  return text::concat(home ? home : "", "/Videos/Recordings");
}

}  // namespace names
