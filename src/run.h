#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "owners.h"

/// Runs external programs with an argument vector, never through a shell.
/// Children get descriptors 0-2 only (each /dev/null unless connected), default
/// signal dispositions and an empty signal mask.
namespace run {

struct Command {
  std::string program;            ///< looked up in PATH unless it contains "/"
  std::vector<std::string> args;  ///< without the program name
  /// How long run(), output() and runWithInput() wait; 0 waits as long as it takes.
  /// Past it the wait fails with "PROGRAM did not finish within N s" (of kind
  /// ErrorKind::kTimedOut) and the child is left running, neither signalled nor reaped.
  int timeLimitSeconds = 0;
};

/// A started command whose standard input is a pipe.
struct StartedWithInput {
  Expected<pid_t> pid;  ///< how the start went
  Fd input;             ///< the pipe's write end (close-on-exec); closing it ends the input
};

/// PATH look-up. Fails with `exec: "NAME": executable file not found in $PATH`, or
/// `... cannot run executable found relative to current directory` when the first
/// hit comes through a relative PATH entry.
[[nodiscard]] Expected<std::string> lookPath(std::string_view name);

/// Starts the command and waits for it. Fails when it can't be looked up, set up
/// (the spawn call that failed: "posix_spawnattr_init: REASON") or started
/// ("fork/exec PATH: REASON"), exits non-zero ("exit status N") or is killed
/// ("signal: interrupt").
[[nodiscard]] Expected<void> run(const Command& cmd);

/// As run(), with `input` as the command's whole standard input. When the pipe can't
/// be made ("pipe: too many open files") the error's kind is ErrorKind::kNoPipe. A
/// writer of its own feeds the pipe and is never waited for, so a command that exits
/// without reading, or leaves a child holding the pipe, can't hold up the run.
[[nodiscard]] Expected<void> runWithInput(const Command& cmd, std::string input);

/// As run(), returning everything the child wrote to standard output.
[[nodiscard]] Expected<std::string> output(const Command& cmd);

/// Starts the command in a session of its own (so a terminal that hangs up, or a
/// Ctrl+C in it, never reaches it) and returns its process id without waiting. It is
/// never reaped, unless endStatus() finds it has ended.
[[nodiscard]] Expected<pid_t> start(const Command& cmd);

/// The wait status of a started child that has already ended, which is reaped;
/// nothing while it runs. Never blocks.
[[nodiscard]] std::optional<int> endStatus(pid_t pid);

/// As start(), with a pipe to the command's standard input. Fails only when the pipe
/// can't be made (ErrorKind::kNoPipe); a command that can't be started leaves a pipe
/// that nobody reads.
[[nodiscard]] Expected<StartedWithInput> startWithInput(const Command& cmd);

/// Nothing for exit status 0; otherwise "exit status N", "signal: killed", ...
[[nodiscard]] Expected<void> describeWaitStatus(int status);

}  // namespace run
