#include "capture/lockfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "capture/process.h"
#include "capture/process_age.h"
#include "fileio.h"
#include "log.h"
#include "text.h"

namespace capture {
namespace {

using std::chrono::system_clock;

// The boot time is kept in whole seconds and the file's time may be coarse, so a
// recorder may seem to have started a little after its lock file was written.
constexpr std::chrono::seconds kClockSlack{2};

// The lock file lives in a world-writable directory: a planted symbolic link is
// never followed, and a planted FIFO must not hang the run.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

struct LockFile {
  std::string content;
  system_clock::time_point written;
};

system_clock::time_point toTimePoint(const timespec& time) {
  auto sinceEpoch = std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(sinceEpoch));
}

// Someone else's file could name any process of ours; it is not read at all.
Expected<LockFile> readOwnFile(int fd, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(pathError("stat", path, errno));
  if (info.st_uid != ::geteuid()) {
    return fail(text::concat(path, ": file belongs to another user (uid ",
                             std::to_string(info.st_uid), ")"));
  }
  Expected<std::string> content = fileio::readAll(fd, path);
  if (!content) return std::unexpected(content.error());
  return LockFile{std::move(*content), toTimePoint(info.st_mtim)};
}

/// Nothing when there is no lock file.
Expected<std::optional<LockFile>> readLockFile() {
  const std::string path(kLockPath);
  int fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0) return std::unexpected(pathError("open", path, errno));
  Expected<LockFile> lock = readOwnFile(fd, path);
  ::close(fd);
  if (!lock) return std::unexpected(lock.error());
  return std::move(*lock);
}

// A process id is reused once its process has ended; a process that started
// after the file was written is not the recorder the file was written for.
bool startedAfter(std::int64_t pid, system_clock::time_point written) {
  Expected<system_clock::time_point> started = processStartTime(pid);
  return started && *started > written + kClockSlack;
}

bool namesLiveRecorder(std::int64_t pid, system_clock::time_point written) {
  return isProcessRunning(pid) && !startedAfter(pid, written);
}

// A failed removal changes nothing for this run; the next one looks again.
void discardLockFile() { ::unlink(std::string(kLockPath).c_str()); }

}  // namespace

Expected<std::int64_t> lockFilePid(std::string_view content) {
  return text::parseInt(text::trim(content));
}

LockCheck checkLockFile() {
  Expected<std::optional<LockFile>> lock = readLockFile();
  if (!lock) {
    logger::log(text::concat("Error reading lock file: ", lock.error().message));
    return {};
  }
  if (!lock->has_value()) return {};
  Expected<std::int64_t> pid = lockFilePid((*lock)->content);
  if (!pid) {
    logger::log(text::concat("Invalid PID in lock file: ", pid.error().message));
    discardLockFile();
    return {};
  }
  if (!namesLiveRecorder(*pid, (*lock)->written)) {
    logger::log(text::concat("Removing stale lock file for PID ", std::to_string(*pid)));
    discardLockFile();
    return {};
  }
  return {true, static_cast<pid_t>(*pid)};
}

MaybeError createLockFile(pid_t pid) {
  const std::string path(kLockPath);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags, 0644);
  if (fd < 0) return pathError("open", path, errno);
  MaybeError failure = fileio::writeAll(fd, std::to_string(pid), path);
  if (::close(fd) != 0 && !failure) failure = pathError("close", path, errno);
  return failure;
}

void removeLockFile() {
  const std::string path(kLockPath);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
  logger::log(
      text::concat("Failed to remove lock file: ", pathError("remove", path, errno).message));
}

}  // namespace capture
