#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error.h"

/// Starting, watching and ending the programs of a desktop session.
namespace e2e {

struct Launch {
  std::vector<std::string> argv;  ///< argv[0] is looked up in PATH
  std::string logPath;            ///< standard output and error go here; empty: /dev/null
  std::vector<std::string> env;   ///< "NAME=value" entries on top of this process's environment
  /// Start it the way a shell starts `command &`: SIGINT and SIGQUIT ignored. Key-binding
  /// daemons hand this on, and what the tool starts must not inherit it.
  bool likeBackgroundJob = false;
};

/// Starts the program; the caller reaps it (waitFor, stop).
[[nodiscard]] Expected<pid_t> launch(const Launch& how);

/// Waits up to `seconds` for the child to end; its wait status, or nothing while it runs.
std::optional<int> waitFor(pid_t child, double seconds);

/// Ends a child: SIGTERM, up to `graceSeconds` to exit, then SIGKILL; always reaps it.
void stop(pid_t child, double graceSeconds);

struct Captured {
  int status = -1;  ///< wait status; -1 when it could not be run or was killed for taking too long
  std::string out;  ///< standard output (standard error is discarded)
};

/// Runs a program to its end (at most `seconds`), collecting its standard output.
Captured capture(const std::vector<std::string>& argv, double seconds = 10,
                 const std::vector<std::string>& env = {});

/// True when a captured run exited with status 0.
bool succeeded(const Captured& run);

/// Polls `condition` every `period` seconds until it holds or `seconds` pass.
bool eventually(const std::function<bool()>& condition, double seconds, double period = 0.02);

void sleepFor(double seconds);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

/// The process ids whose command name is exactly `name` (this namespace only).
std::vector<pid_t> processesNamed(const std::string& name);

/// True when the process has `signal` ignored (SigIgn in /proc/PID/status).
bool ignoresSignal(pid_t pid, int signal);

/// A process's argument vector from /proc; empty when it is gone.
std::vector<std::string> commandLineOf(pid_t pid);

}  // namespace e2e
