#include "capture/lockfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "capture/process.h"
#include "capture/procfs.h"
#include "fileio.h"
#include "log.h"
#include "names.h"
#include "owners.h"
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

/// Nothing when there is no lock file. Someone else's file could name any process
/// of ours: it is not read at all.
Expected<std::optional<LockFile>> readLockFile() {
  Expected<fileio::FileContent> file =
      fileio::readWholeFile(std::string(names::kLockPath), fileio::Owner::thisUser);
  if (!file && file.error().code == ENOENT) return std::nullopt;
  if (!file) return std::unexpected(file.error());
  return LockFile{std::move(file->bytes), toTimePoint(file->info.st_mtim)};
}

// A process id is reused once its process has ended; a process that started
// after the file was written is not the recorder the file was written for.
bool startedAfter(std::int64_t pid, system_clock::time_point written) {
  Expected<system_clock::time_point> started = processStartTime(pid);
  return started && *started > written + kClockSlack;
}

// A stepped wall clock moves the boot time that start times are counted from, so a
// live process with the recorder's name is the recorder whatever the times say.
bool namesLiveRecorder(std::int64_t pid, system_clock::time_point written) {
  if (!isProcessRunning(pid)) return false;
  return processName(pid) == names::kRecorder || !startedAfter(pid, written);
}

// A failed removal changes nothing for this run; the next one looks again.
void discardLockFile() { ::unlink(std::string(names::kLockPath).c_str()); }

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

Expected<void> createLockFile(pid_t pid) {
  const std::string path(names::kLockPath);
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags, 0644));
  if (!fd.isOpen()) return failOn("open", path, errno);
  Expected<void> written = fileio::writeAll(fd.get(), std::to_string(pid), path);
  if (fd.close() != 0 && written) return failOn("close", path, errno);
  return written;
}

void removeLockFile() {
  const std::string path(names::kLockPath);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
  logger::log("Failed to remove lock file: " + failOn("remove", path, errno).error().message);
}

}  // namespace capture
