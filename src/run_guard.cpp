#include "run_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "error.h"
#include "log.h"
#include "owners.h"
#include "text.h"

namespace run_guard {
namespace {

constexpr std::string_view kFileName = "reelkeep.run";
// A process id and a line feed; anything longer was not written by us.
constexpr std::size_t kHolderMaxBytes = 32;

bool isOwnDirectory(const char* path) {
  struct stat info {};
  return path != nullptr && path[0] == '/' && ::stat(path, &info) == 0 &&
         S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// The session's private runtime directory when there is one; otherwise a name of
// our own in /tmp, where the owner check below keeps out a file planted by others.
std::string guardPath() {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (isOwnDirectory(runtimeDir)) return text::concat(runtimeDir, "/", kFileName);
  return text::concat("/tmp/reelkeep-", std::to_string(::geteuid()), ".run");
}

Expected<Fd> openGuard(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd.isOpen()) return failOn("open", path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return fail(text::concat(path, ": not a regular file of this user"));
  }
  return fd;
}

// The holder notes its id just after taking the lock; a run that comes in between
// waits a moment for it.
std::string holderOf(int fd) {
  char buffer[kHolderMaxBytes];
  for (int attempt = 0; attempt < 50; ++attempt) {
    ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      std::string_view noted(buffer, static_cast<std::size_t>(got));
      Expected<std::int64_t> pid = text::parseInt(text::trim(noted));
      return pid && *pid > 0 ? std::to_string(*pid) : "unknown";
    }
    ::usleep(2000);
  }
  return "unknown";
}

void noteHolder(int fd) {
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
}

}  // namespace

bool acquire() {
  const std::string path = guardPath();
  Expected<Fd> fd = openGuard(path);
  if (!fd) {
    logger::log(text::concat("Run guard unavailable: ", fd.error().message));
    return true;
  }
  if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      logger::log("Run guard unavailable: " + failOn("flock", path, errno).error().message);
      return true;
    }
    logger::log(text::concat("Another run is in progress (PID ", holderOf(fd->get()), "); exiting"));
    return false;
  }
  noteHolder(fd->get());
  // The descriptor stays open, holding the lock, until the process ends; it is
  // close-on-exec, and the runner closes every inherited descriptor besides.
  [[maybe_unused]] int held = fd->release();
  return true;
}

}  // namespace run_guard
