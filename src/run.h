#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

/// Runs external programs with an argument vector, never through a shell.
/// Children get descriptors 0-2 only (each /dev/null unless connected), default
/// signal dispositions and an empty signal mask.
namespace run {

struct Command {
  std::string program;            ///< looked up in PATH unless it contains "/"
  std::vector<std::string> args;  ///< without the program name
  int stdinFd = -1;               ///< set by stdinPipe(); closed by the runner after the spawn
};

/// PATH look-up. Fails with `exec: "NAME": executable file not found in $PATH`, or
/// `... cannot run executable found relative to current directory` when the first
/// hit comes through a relative PATH entry.
Expected<std::string> lookPath(std::string_view name);

/// Connects a new pipe to the command's standard input and returns its write end
/// (close-on-exec). Closing it gives the child end-of-input.
Expected<int> stdinPipe(Command& cmd);

/// Starts the command and waits for it. Fails when it can't be looked up or started
/// ("fork/exec PATH: REASON"), exits non-zero ("exit status N") or is killed
/// ("signal: interrupt").
MaybeError run(Command& cmd);

/// As run(), returning everything the child wrote to standard output.
Expected<std::string> output(Command& cmd);

/// Starts the command and returns its process id without waiting; it is never reaped.
Expected<pid_t> start(Command& cmd);

/// "exit status N", "signal: killed", ... for a waitpid() status; empty for exit 0.
MaybeError describeWaitStatus(int status);

}  // namespace run
