/*
 * Reads a descriptor until end-of-file in 4 KiB chunks, appending each chunk to the result and
 * retrying reads interrupted by a signal.
 */
#include "capture/read_all.h"

#include <unistd.h>

#include <cerrno>

namespace capture {

Expected<std::string> readAll(int fd, std::string_view path) {
  std::string content;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      content.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return content;
    } else if (errno != EINTR) {
      return std::unexpected(pathError("read", path, errno));
    }
  }
}

}  // namespace capture
