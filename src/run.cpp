#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "fileio.h"
#include "owners.h"
#include "text.h"

extern char** environ;

namespace run {
namespace {

using Clock = std::chrono::steady_clock;

/// When a waited child's time is up; nothing when it may take as long as it likes.
using Deadline = std::optional<Clock::time_point>;

/// Children that outlive the run leave its session; waited ones stay in it.
enum class Session { shared, own };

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

Deadline deadlineFor(const Command& cmd) {
  if (cmd.timeLimitSeconds <= 0) return std::nullopt;
  return Clock::now() + std::chrono::seconds(cmd.timeLimitSeconds);
}

std::unexpected<Error> timeOut(const Command& cmd) {
  return std::unexpected(Error{text::concat(cmd.program, " did not finish within ",
                                            std::to_string(cmd.timeLimitSeconds), " s"),
                               ETIMEDOUT, ErrorKind::kTimedOut});
}

// Milliseconds left for poll(): -1 without a deadline, 0 once it has passed.
int millisecondsLeft(Deadline deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

/// Where the child's standard input and output come from; -1 means /dev/null.
struct Streams {
  int input = -1;
  int output = -1;
};

struct Pipe {
  Fd readEnd;
  Fd writeEnd;
};

Expected<Pipe> makePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    int err = errno;
    return std::unexpected(Error{"pipe: " + errnoText(err), err, ErrorKind::kNoPipe});
  }
  return Pipe{Fd(ends[0]), Fd(ends[1])};
}

Expected<std::string> resolveProgram(const Command& cmd) {
  if (cmd.program.find('/') != std::string::npos) return cmd.program;
  return lookPath(cmd.program);
}

// posix_spawn and its helpers report their error as the return value, not in errno.
Expected<void> checkSpawnCall(std::string_view call, int err) {
  if (err == 0) return {};
  return fail(text::concat(call, ": ", errnoText(err)), err);
}

// One of the spawn's C objects (its file actions or attributes), made on
// construction and released once when the spawn is over, only if it was made.
template <class Object, int (*make)(Object*), int (*release)(Object*)>
struct SpawnObject {
  Object raw{};
  int makeError = make(&raw);
  SpawnObject() = default;
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  ~SpawnObject() {
    if (makeError == 0) release(&raw);
  }
};

using SpawnActions = SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                 ::posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// Each stream is the caller's descriptor or /dev/null; every other descriptor is
// closed (they are all opened close-on-exec already; this also covers descriptors
// that a library may have opened without the flag).
Expected<void> connectStream(posix_spawn_file_actions_t& actions, int fd, int target, int nullMode) {
  if (fd >= 0) {
    return checkSpawnCall("posix_spawn_file_actions_adddup2",
                          ::posix_spawn_file_actions_adddup2(&actions, fd, target));
  }
  return checkSpawnCall("posix_spawn_file_actions_addopen",
                        ::posix_spawn_file_actions_addopen(&actions, target, "/dev/null", nullMode, 0));
}

Expected<void> connectStreams(posix_spawn_file_actions_t& actions, Streams streams) {
  if (auto in = connectStream(actions, streams.input, STDIN_FILENO, O_RDONLY); !in) return in;
  if (auto out = connectStream(actions, streams.output, STDOUT_FILENO, O_WRONLY); !out) return out;
  if (auto err = connectStream(actions, -1, STDERR_FILENO, O_WRONLY); !err) return err;
  return checkSpawnCall("posix_spawn_file_actions_addclosefrom_np",
                        ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1));
}

// A key-binding daemon may start us with SIGINT ignored; the recorder must not
// inherit that, or a later stop run could never interrupt it.
Expected<void> resetSignals(posix_spawnattr_t& attributes) {
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (auto defaults = checkSpawnCall("posix_spawnattr_setsigdefault",
                                     ::posix_spawnattr_setsigdefault(&attributes, &all));
      !defaults) {
    return defaults;
  }
  return checkSpawnCall("posix_spawnattr_setsigmask", ::posix_spawnattr_setsigmask(&attributes, &none));
}

Expected<void> setFlags(posix_spawnattr_t& attributes, Session session) {
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (session == Session::own) flags |= POSIX_SPAWN_SETSID;
  return checkSpawnCall("posix_spawnattr_setflags", ::posix_spawnattr_setflags(&attributes, flags));
}

Expected<void> prepareSpawn(SpawnActions& actions, SpawnAttributes& attributes, Streams streams,
                            Session session) {
  if (auto made = checkSpawnCall("posix_spawn_file_actions_init", actions.makeError); !made) return made;
  if (auto made = checkSpawnCall("posix_spawnattr_init", attributes.makeError); !made) return made;
  if (auto connected = connectStreams(actions.raw, streams); !connected) return connected;
  if (auto reset = resetSignals(attributes.raw); !reset) return reset;
  return setFlags(attributes.raw, session);
}

Expected<pid_t> spawnWith(const std::string& path, char* const argv[], Streams streams,
                          Session session) {
  SpawnActions actions;
  SpawnAttributes attributes;
  if (auto prepared = prepareSpawn(actions, attributes, streams, session); !prepared) {
    return std::unexpected(prepared.error());
  }
  pid_t pid = -1;
  if (int err = ::posix_spawn(&pid, path.c_str(), &actions.raw, &attributes.raw, argv,
                              environ)) {
    return failOn("fork/exec", path, err);
  }
  return pid;
}

Expected<pid_t> spawn(const Command& cmd, Streams streams, Session session = Session::shared) {
  Expected<std::string> path = resolveProgram(cmd);
  if (!path) return std::unexpected(path.error());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(cmd.program.c_str()));
  for (const std::string& arg : cmd.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return spawnWith(*path, argv.data(), streams, session);
}

Expected<StartedWithInput> spawnWithInput(const Command& cmd, Session session) {
  Expected<Pipe> pipe = makePipe();
  if (!pipe) return std::unexpected(pipe.error());
  Expected<pid_t> pid = spawn(cmd, {.input = pipe->readEnd.get()}, session);
  pipe->readEnd.reset();
  return StartedWithInput{std::move(pid), std::move(pipe->writeEnd)};
}

// Past the deadline the child is left as it is: never signalled, and never reaped,
// since the run ends soon after and init adopts it.
Expected<void> waitForExit(pid_t pid, const Command& cmd, Deadline deadline) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    pid_t ended = ::waitpid(pid, &status, deadline ? WNOHANG : 0);
    if (ended == pid) return describeWaitStatus(status);
    if (ended < 0 && errno != EINTR) return fail("wait: " + errnoText(errno), errno);
    if (ended == 0) {
      if (millisecondsLeft(deadline) == 0) return timeOut(cmd);
      std::this_thread::sleep_for(std::min<Clock::duration>(pause, *deadline - Clock::now()));
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }
}

// Reads to end-of-file, or fails once the deadline has passed.
Expected<std::string> readOutput(int fd, const Command& cmd, Deadline deadline) {
  std::string content;
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    int ready = ::poll(&readable, 1, millisecondsLeft(deadline));
    if (ready < 0 && errno != EINTR) return failOn("poll", "pipe", errno);
    if (ready == 0 && millisecondsLeft(deadline) == 0) return timeOut(cmd);
    if (ready <= 0) continue;
    char buffer[65536];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return content;
    if (got > 0) content.append(buffer, static_cast<std::size_t>(got));
    if (got < 0 && errno != EINTR && errno != EAGAIN) return failOn("read", "pipe", errno);
  }
}

// A failed write means the reader has gone: there is nothing more to do.
void writeAllAndClose(Fd fd, const std::string& bytes) {
  [[maybe_unused]] Expected<void> ignored = fileio::writeAll(fd.get(), bytes, "pipe");
}

}  // namespace

Expected<std::string> lookPath(std::string_view name) {
  std::string quoted = text::concat("exec: ", text::quote(name), ": ");
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      return fail(quoted + failOn("stat", path, errno).error().message);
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

Expected<void> describeWaitStatus(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return fail("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) {
    std::string message = "signal: " + signalName(WTERMSIG(status));
    if (WCOREDUMP(status)) message += " (core dumped)";
    return fail(std::move(message));
  }
  return fail("unknown wait status " + std::to_string(status));
}

Expected<void> run(const Command& cmd) {
  Deadline deadline = deadlineFor(cmd);
  Expected<pid_t> pid = spawn(cmd, {});
  if (!pid) return std::unexpected(pid.error());
  return waitForExit(*pid, cmd, deadline);
}

Expected<void> runWithInput(const Command& cmd, std::string input) {
  Deadline deadline = deadlineFor(cmd);
  Expected<StartedWithInput> started = spawnWithInput(cmd, Session::shared);
  if (!started) return std::unexpected(started.error());
  if (!started->pid) return std::unexpected(started->pid.error());
  // Fed from a thread of its own, so input larger than the pipe can't block us
  // before the command has even started to read.
  try {
    std::thread(writeAllAndClose, std::move(started->input), std::move(input)).detach();
  } catch (const std::system_error&) {
    // No writer: the pipe closed with the thread's arguments, so the command gets
    // end-of-input at once.
  }
  return waitForExit(*started->pid, cmd, deadline);
}

Expected<std::string> output(const Command& cmd) {
  Deadline deadline = deadlineFor(cmd);
  Expected<Pipe> pipe = makePipe();
  if (!pipe) return std::unexpected(pipe.error());
  Expected<pid_t> pid = spawn(cmd, {.output = pipe->writeEnd.get()});
  pipe->writeEnd.reset();  // the child's copy alone stays, so its exit ends the output
  if (!pid) return std::unexpected(pid.error());
  // Drain to end-of-file before reaping, so a chatty child never blocks on a full pipe.
  Expected<std::string> captured = readOutput(pipe->readEnd.get(), cmd, deadline);
  pipe->readEnd.reset();
  if (!captured) return captured;
  Expected<void> exited = waitForExit(*pid, cmd, deadline);
  if (!exited) return std::unexpected(exited.error());
  return captured;
}

Expected<pid_t> start(const Command& cmd) { return spawn(cmd, {}, Session::own); }

std::optional<int> endStatus(pid_t pid) {
  int status = 0;
  pid_t ended = -1;
  do {
    ended = ::waitpid(pid, &status, WNOHANG);
  } while (ended < 0 && errno == EINTR);
  if (ended != pid) return std::nullopt;
  return status;
}

Expected<StartedWithInput> startWithInput(const Command& cmd) {
  return spawnWithInput(cmd, Session::own);
}

}  // namespace run
