#include "run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "fileio.h"
#include "text.h"

extern char** environ;

namespace run {
namespace {

constexpr std::array<std::string_view, 32> kSignalNames = {
    "signal 0",           "hangup",
    "interrupt",          "quit",
    "illegal instruction", "trace/breakpoint trap",
    "aborted",            "bus error",
    "floating point exception", "killed",
    "user defined signal 1", "segmentation fault",
    "user defined signal 2", "broken pipe",
    "alarm clock",        "terminated",
    "stack fault",        "child exited",
    "continued",          "stopped (signal)",
    "stopped",            "stopped (tty input)",
    "stopped (tty output)", "urgent I/O condition",
    "CPU time limit exceeded", "file size limit exceeded",
    "virtual timer expired", "profiling timer expired",
    "window changed",     "I/O possible",
    "power failure",      "bad system call",
};

std::string signalName(int sig) {
  if (sig >= 0 && static_cast<std::size_t>(sig) < kSignalNames.size()) {
    return std::string(kSignalNames[static_cast<std::size_t>(sig)]);
  }
  return "signal " + std::to_string(sig);
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Spawns the command with stdin from cmd.stdinFd (or /dev/null) and stdout to
// `stdoutFd` (or /dev/null). Closes cmd.stdinFd in this process whatever happens.
Expected<pid_t> spawn(Command& cmd, int stdoutFd) {
  Expected<std::string> path = cmd.program.find('/') == std::string::npos
                                   ? lookPath(cmd.program)
                                   : Expected<std::string>(cmd.program);
  if (!path) {
    closeIfOpen(cmd.stdinFd);
    return std::unexpected(path.error());
  }

  std::vector<char*> argv;
  argv.push_back(cmd.program.data());
  for (std::string& arg : cmd.args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (cmd.stdinFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, cmd.stdinFd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Everything is opened close-on-exec already; this also covers descriptors
  // that a library may have opened without the flag.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  // A key-binding daemon may start us with SIGINT ignored; the recorder must not
  // inherit that, or a later stop run could never interrupt it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int err = ::posix_spawn(&pid, path->c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  closeIfOpen(cmd.stdinFd);
  if (err != 0) return std::unexpected(pathError("fork/exec", *path, err));
  return pid;
}

}  // namespace

Expected<std::string> lookPath(std::string_view name) {
  std::string quoted = text::concat("exec: ", text::quote(name), ": ");
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      return fail(quoted + pathError("stat", path, errno).message);
    }
    if (!isExecutableFile(path)) return fail(quoted + errnoText(EACCES));
    return path;
  }
  const char* pathVariable = std::getenv("PATH");
  std::string_view entries = pathVariable ? pathVariable : "";
  if (!entries.empty()) {
    for (std::string_view dir : text::split(entries, ':')) {
      std::string candidate =
          text::concat(dir.empty() ? std::string_view(".") : dir, "/", name);
      if (!isExecutableFile(candidate)) continue;
      if (candidate.front() != '/') {
        return fail(quoted + "cannot run executable found relative to current directory");
      }
      return candidate;
    }
  }
  return fail(quoted + "executable file not found in $PATH");
}

Expected<int> stdinPipe(Command& cmd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail("pipe: " + errnoText(errno));
  closeIfOpen(cmd.stdinFd);
  cmd.stdinFd = ends[0];
  return ends[1];
}

MaybeError describeWaitStatus(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return Error{"exit status " + std::to_string(WEXITSTATUS(status))};
  }
  if (WIFSIGNALED(status)) {
    std::string message = "signal: " + signalName(WTERMSIG(status));
    if (WCOREDUMP(status)) message += " (core dumped)";
    return Error{std::move(message)};
  }
  return Error{"unknown wait status " + std::to_string(status)};
}

MaybeError run(Command& cmd) {
  Expected<pid_t> pid = spawn(cmd, -1);
  if (!pid) return pid.error();
  int status = waitFor(*pid);
  if (status < 0) return Error{"wait: " + errnoText(errno)};
  return describeWaitStatus(status);
}

Expected<std::string> output(Command& cmd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    closeIfOpen(cmd.stdinFd);
    return fail("pipe: " + errnoText(errno));
  }
  Expected<pid_t> pid = spawn(cmd, ends[1]);
  ::close(ends[1]);
  if (!pid) {
    ::close(ends[0]);
    return std::unexpected(pid.error());
  }
  // Drain to end-of-file before reaping, so a chatty child never blocks on a full pipe.
  Expected<std::string> captured = fileio::readAll(ends[0], "pipe");
  ::close(ends[0]);
  int status = waitFor(*pid);
  if (status < 0) return fail("wait: " + errnoText(errno));
  if (MaybeError failure = describeWaitStatus(status)) return std::unexpected(*failure);
  return captured;
}

Expected<pid_t> start(Command& cmd) { return spawn(cmd, -1); }

}  // namespace run
