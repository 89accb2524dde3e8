/*
 * Fills elapsed minutes and seconds, each zero-padded to two characters, into the fixed JSON
 * recording line that a status bar reads.
 */
#include "status/lines.h"

#include <cstdio>

namespace status {

std::string recordingLine(MinutesSeconds elapsed) {
  char line[160];
  int length = std::snprintf(
      line, sizeof line,
      R"({"text":" REC %02d:%02d", "tooltip":"Recording in progress - Click to stop", "class":"recording", "alt":"recording"})",
      elapsed.minutes, elapsed.seconds);
  return std::string(line, static_cast<std::size_t>(length));
}

}  // namespace status
