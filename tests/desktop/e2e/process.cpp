/*
 * Starts, waits for and inspects child processes through posix_spawn, polling waitpid and files
 * under /proc. launch and capture both build a null-terminated argv and a merged environment whose
 * pointers point into local string vectors, so those vectors stay alive in the caller's frame
 * across the spawn. waitFor is the one reaper: stop and capture signal a child and then call it,
 * and it polls every 10 ms until its deadline. The /proc readers give empty or false results once
 * a process has gone, because readFile then returns an empty string.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "text.h"

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Converts fractional seconds to the steady clock's own duration, so 0.5 becomes 500 ms from now;
// the steady clock does not jump when the wall clock is changed.
Clock::time_point deadlineAfter(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// This process's environment with `extra` entries replacing or adding variables.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  // Keyed by the text before the first '=', so a later entry for the same name overwrites an
  // earlier one: extra "PATH=/x" replaces the inherited PATH. The map also leaves the result
  // sorted by name.
  std::map<std::string, std::string> byName;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view item(*entry);
    byName[std::string(item.substr(0, item.find('=')))] = item;
  }
  for (const std::string& item : extra) byName[item.substr(0, item.find('='))] = item;
  std::vector<std::string> result;
  for (auto& [name, item] : byName) result.push_back(std::move(item));
  return result;
}

// Pointers into each string's buffer, ended by the null that the spawn calls require; they dangle
// once `items` is resized or destroyed.
std::vector<char*> pointersTo(std::vector<std::string>& items) {
  std::vector<char*> pointers;
  for (std::string& item : items) pointers.push_back(item.data());
  pointers.push_back(nullptr);
  return pointers;
}

struct SpawnSetup {
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
};

// With likeBackgroundJob, every signal except SIGINT and SIGQUIT is reset to its default in the
// child. Those two keep the parent's disposition, which the signal() calls below set to ignored.
// Otherwise every signal is reset. The child's signal mask is always empty.
void prepareSignals(posix_spawnattr_t& attributes, bool likeBackgroundJob) {
  sigset_t none, all, ignored;
  sigemptyset(&none);
  sigfillset(&all);
  sigemptyset(&ignored);
  if (likeBackgroundJob) {
    sigaddset(&ignored, SIGINT);
    sigaddset(&ignored, SIGQUIT);
    sigdelset(&all, SIGINT);
    sigdelset(&all, SIGQUIT);
  }
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Ignored dispositions survive exec; set them here, around the spawn.
  if (likeBackgroundJob) {
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
  }
}

// Sets SIGINT and SIGQUIT to the default action, whatever they were before prepareSignals ran.
void restoreSignals(bool likeBackgroundJob) {
  if (likeBackgroundJob) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
  }
}

}  // namespace

Expected<pid_t> launch(const Launch& how) {
  std::vector<std::string> args = how.argv;
  std::vector<char*> argv = pointersTo(args);
  std::vector<std::string> envItems = environmentWith(how.env);
  std::vector<char*> envp = pointersTo(envItems);
  std::string out = how.logPath.empty() ? "/dev/null" : how.logPath;

  SpawnSetup setup;
  posix_spawn_file_actions_init(&setup.files);
  // Child stdin reads /dev/null, and stdout appends to the log, which is created with mode 0644
  // when missing. Stderr then becomes a copy of stdout; the actions run in this order, so fd 1 is
  // open before the dup2.
  posix_spawn_file_actions_addopen(&setup.files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.files, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&setup.files, 1, 2);
  posix_spawnattr_init(&setup.attributes);
  prepareSignals(setup.attributes, how.likeBackgroundJob);
  pid_t child = 0;
  int err =
      posix_spawnp(&child, argv[0], &setup.files, &setup.attributes, argv.data(), envp.data());
  // Runs whether or not the spawn succeeded, so this process's SIGINT and SIGQUIT never stay
  // ignored after launch returns.
  restoreSignals(how.likeBackgroundJob);
  posix_spawn_file_actions_destroy(&setup.files);
  posix_spawnattr_destroy(&setup.attributes);
  // posix_spawnp returns its error number rather than setting errno, hence errnoText(err).
  if (err != 0) return fail(text::concat("start ", args[0], ": ", errnoText(err)));
  return child;
}

// Returns the raw wait status, to be decoded with WIFEXITED and related macros. Returns -1 when
// waitpid fails other than by EINTR, for example when the child was already reaped, and nullopt at
// the deadline. With 0 seconds it still checks once.
std::optional<int> waitFor(pid_t child, double seconds) {
  auto deadline = deadlineAfter(seconds);
  while (true) {
    int status = 0;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Non-positive ids are skipped, so kill never gets pid 0 (the caller's process group) or -1.
void stop(pid_t child, double graceSeconds) {
  if (child <= 0) return;
  kill(child, SIGTERM);
  if (waitFor(child, graceSeconds)) return;
  kill(child, SIGKILL);
  waitFor(child, 5);
}

Captured capture(const std::vector<std::string>& argv, double seconds,
                 const std::vector<std::string>& env) {
  int pipeFds[2];
  // O_CLOEXEC keeps the read end out of the child; the dup2 onto fd 1 gives the child a copy
  // without that flag. On failure the result has status -1 and no output.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  std::vector<std::string> args = argv;
  std::vector<char*> argp = pointersTo(args);
  std::vector<std::string> envItems = environmentWith(env);
  std::vector<char*> envp = pointersTo(envItems);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int err = posix_spawnp(&child, argp[0], &files, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  // The parent drops its write end, so read sees end of file once every writer in the child has
  // closed fd 1.
  close(pipeFds[1]);
  Captured result;
  if (err != 0) {
    close(pipeFds[0]);
    return result;
  }
  auto deadline = deadlineAfter(seconds);
  char buffer[4096];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd readable{pipeFds[0], POLLIN, 0};
    // The remaining time is recomputed on each pass. When it is used up, or poll times out or
    // fails, the child is killed and reading stops. With 10 seconds, a child printing every second
    // keeps going, but one that is silent for the full 10 s is killed.
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    // 0 means end of file: all writers have closed the pipe.
    if (got <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  // At least half a second, so a tiny timeout still lets a child that closed its output be reaped.
  std::optional<int> status = waitFor(child, std::max(0.5, seconds));
  if (!status) {
    kill(child, SIGKILL);
    waitFor(child, 5);
  }
  result.status = status.value_or(-1);
  return result;
}

bool succeeded(const Captured& run) {
  // A negative status holds no wait status; only a normal exit with code 0 counts.
  return run.status >= 0 && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

bool eventually(const std::function<bool()>& condition, double seconds, double period) {
  auto deadline = deadlineAfter(seconds);
  // The condition is tested before the first sleep and once more after the last one, so the total
  // can run past `seconds` by about one period.
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    sleepFor(period);
  }
  return true;
}

void sleepFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<pid_t> processesNamed(const std::string& name) {
  std::vector<pid_t> found;
  std::error_code ignored;
  // The error_code form makes an unreadable /proc an empty loop instead of an exception; only
  // all-digit names are processes.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm(text::trim(readFile("/proc/" + id + "/comm")));
    // A zombie has not really run since it ended; only PID 1 reaping it is missing.
    std::string stat = readFile("/proc/" + id + "/stat");
    // The state letter sits two characters after the last ')', since the command name may itself
    // contain parentheses: in "7 (a) b) Z", stat[end + 2] is 'Z'.
    std::size_t end = stat.rfind(')');
    bool zombie = end != std::string::npos && stat.size() > end + 2 && stat[end + 2] == 'Z';
    if (comm == name && !zombie) found.push_back(static_cast<pid_t>(std::stoi(id)));
  }
  return found;
}

bool ignoresSignal(pid_t pid, int signal) {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigIgn:")) continue;
    // SigIgn is a hex mask where bit n-1 stands for signal n: SIGINT, signal 2, is bit 1, a mask
    // value of 2.
    unsigned long long mask = std::stoull(std::string(text::trim(line.substr(7))), nullptr, 16);
    return (mask >> (signal - 1)) & 1u;
  }
  return false;
}

std::vector<std::string> commandLineOf(pid_t pid) {
  std::string raw = readFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    // Arguments are NUL-terminated, so the final NUL adds no empty element; a last argument
    // without one is still taken to the end.
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace e2e
