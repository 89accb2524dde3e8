#include "startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "log.h"
#include "text.h"

namespace {

// Creates `path` and its missing parents (0755 before the umask); an existing
// directory, or a link to one, is fine.
MaybeError makeDirectories(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    return pathError("mkdir", path, ENOTDIR);
  }
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::size_t slash = trimmed.rfind('/');
  if (slash != std::string_view::npos && slash > 0) {
    std::string parent(trimmed.substr(0, slash));
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (MaybeError failure = makeDirectories(parent)) return failure;
  }
  if (::mkdir(path.c_str(), 0755) != 0) {
    int err = errno;
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::nullopt;
    return pathError("mkdir", path, err);
  }
  return std::nullopt;
}

[[noreturn]] void failStartup(std::string_view what, const Error& error) {
  std::string entry = logger::stampedEntry(text::concat(what, error.message));
  [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, entry.data(), entry.size());
  std::_Exit(1);
}

}  // namespace

std::string saveDirPath() {
  const char* home = std::getenv("HOME");
  return text::concat(home ? home : "", "/Videos/Recordings");
}

void prepareProcess() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
  // Writes into a pipe whose reader is gone (a closed dialog, a clipboard tool that
  // exited early) must fail with EPIPE, not end the run.
  std::signal(SIGPIPE, SIG_IGN);
}

void init() {
  if (MaybeError failure = makeDirectories(saveDirPath())) {
    failStartup("Failed to create save directory: ", *failure);
  }
  // O_NOFOLLOW: the log lives in a world-writable directory, where a planted
  // symbolic link must not redirect our appends into another file.
  int fd = ::open(std::string(logger::kPath).c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) failStartup("Failed to open log file: ", pathError("open", logger::kPath, errno));
  logger::attach(fd);
  logger::log("Application started");
}
