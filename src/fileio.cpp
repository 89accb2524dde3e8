/*
 * Reads and writes whole files through raw descriptors, retrying calls interrupted by signals and
 * turning errno into "OP PATH: REASON" errors. readWholeFile opens the file without following a
 * final symbolic link. readOpenFile then stats the open descriptor, rejects a file owned by
 * someone else when thisUser is asked, and reads it all. openRegularFile returns an open
 * descriptor only for a regular file.
 */
#include "fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "owners.h"

namespace fileio {

Expected<std::string> readAll(int fd, std::string_view name) {
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      content.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return content;
    } else if (errno != EINTR) {
      return failOn("read", name, errno);
    }
  }
}

Expected<void> writeAll(int fd, std::string_view bytes, std::string_view name) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return failOn("write", name, errno);
    // A short write leaves the rest to send: writing 100 bytes when the call returns 60 retries
    // with the last 40.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Expected<Fd> openRegularFile(const std::string& path, int flags, mode_t mode) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer; it is cleared again
  // once the file is known to be regular.
  Fd fd(::open(path.c_str(), flags | O_NONBLOCK, mode));
  if (!fd.isOpen()) return failOn("open", path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail("open " + path + ": not a regular file");
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

namespace {

Expected<FileContent> readOpenFile(int fd, const std::string& path, Owner owner) {
  FileContent file{};
  if (::fstat(fd, &file.info) != 0) return failOn("stat", path, errno);
  if (owner == Owner::thisUser && file.info.st_uid != ::geteuid()) {
    return fail(path + ": file belongs to another user (uid " + std::to_string(file.info.st_uid) +
                ")");
  }
  Expected<std::string> bytes = readAll(fd, path);
  if (!bytes) return std::unexpected(bytes.error());
  file.bytes = std::move(*bytes);
  return file;
}

}  // namespace

Expected<FileContent> readWholeFile(const std::string& path, Owner owner) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.isOpen()) return failOn("open", path, errno);
  return readOpenFile(fd.get(), path, owner);
}

}  // namespace fileio
