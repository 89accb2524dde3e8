#include "startup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "fileio.h"
#include "log.h"
#include "names.h"
#include "owners.h"
#include "text.h"

namespace startup {
namespace {

// Creates `path` and its missing parents (0755 before the umask); an existing
// directory, or a link to one, is fine.
Expected<void> makeDirectories(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return failOn("mkdir", path, ENOTDIR);
  }
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::size_t slash = trimmed.rfind('/');
  if (slash != std::string_view::npos && slash > 0) {
    std::string parent(trimmed.substr(0, slash));
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (Expected<void> made = makeDirectories(parent); !made) return made;
  }
  if (::mkdir(path.c_str(), 0755) != 0) {
    int err = errno;
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return failOn("mkdir", path, err);
  }
  return {};
}

// Launchers hand on what they ignore and block: an ignored SIGCHLD makes every
// wait for a child fail, an ignored SIGHUP keeps the progress dialog's cancel
// button from ending an upload. Only ignored signals need undoing: handlers do not
// survive exec, and one installed before main (a sanitizer's) is left in place.
void resetInheritedSignals() {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      ::signal(sig, SIG_DFL);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The log lives in a world-writable directory: a planted symbolic link must not
// redirect our appends into another file, and a planted FIFO must not hang the run.
Expected<Fd> openActivityLog() {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  return fileio::openRegularFile(std::string(names::kLogPath), kFlags, 0644);
}

[[noreturn]] void failStartup(std::string_view what, const Error& error) {
  std::string entry = logger::stampedEntry(text::concat(what, error.message));
  [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, entry.data(), entry.size());
  std::_Exit(1);
}

}  // namespace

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
  resetInheritedSignals();
  // Writes into a pipe whose reader is gone (a closed dialog, a clipboard tool that
  // exited early) must fail with EPIPE, not end the run.
  std::signal(SIGPIPE, SIG_IGN);
}

void init() {
  if (Expected<void> made = makeDirectories(names::saveDirPath()); !made) {
    failStartup("Failed to create save directory: ", made.error());
  }
  Expected<Fd> fd = openActivityLog();
  if (!fd) failStartup("Failed to open log file: ", fd.error());
  logger::attach(fd->release());  // open until the process ends
  logger::log("Application started");
}

}  // namespace startup
