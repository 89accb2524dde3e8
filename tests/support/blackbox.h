#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

/// Runs build/reelkeep as a user would, with HOME in a temporary directory and
/// PATH holding only a directory of fake tools that record how they were called.
/// The test binary runs in a /tmp and process table of its own (blackbox_main.cpp),
/// so the fixed paths below and every process it sees are the test's.
namespace blackbox {

inline constexpr char kLogPath[] = "/tmp/reelkeep.log";
inline constexpr char kLockPath[] = "/tmp/reelkeep.lock";

struct Call {
  std::string tool;
  std::vector<std::string> args;
};

struct RunResult {
  int exitStatus = -1;  ///< -1 unless the run exited normally
  int killedBy = 0;     ///< the signal that ended the run, if one did
  std::string out;
  std::string err;
};

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Puts a fake NAME on PATH. It records its argument vector, appends its stdin to
  /// stdinOf(NAME) when `captureStdin`, then runs `body` (POSIX sh; use absolute
  /// paths such as /bin/sleep: PATH holds only the fakes).
  void fakeTool(const std::string& name, const std::string& body = "exit 0",
                bool captureStdin = false);

  /// Puts the machine's own /usr/bin/NAME (or /bin/NAME) on PATH.
  void realTool(const std::string& name);

  /// Fakes for the four required tools (all succeed silently), notify-send, and the
  /// real pgrep and ps.
  void installUsualTools();

  /// Runs reelkeep in the directory `root` with `args`; `env` adds to or overrides HOME and PATH (an empty
  /// value unsets the variable when `unset` lists it).
  RunResult runReelkeep(const std::vector<std::string>& args = {},
                        const std::map<std::string, std::string>& env = {},
                        const std::vector<std::string>& unset = {});

  /// The binary to run as `user`.
  std::string binaryFor(uid_t user);

  /// Every fake call so far, in order.
  std::vector<Call> calls() const;
  std::vector<Call> callsTo(const std::string& tool) const;

  /// Whether a fake NAME given `argument` is running. The run starts its children
  /// before it exits, so right after a run this is exact for a fake that stays up,
  /// where callsTo() may not yet show one that has only just started.
  bool fakeIsRunning(const std::string& tool, const std::string& argument) const;

  /// What the fake NAME read on standard input, over all its calls.
  std::string stdinOf(const std::string& tool) const;

  /// The activity log's messages, each entry's header checked and removed.
  std::vector<std::string> logMessages() const;

  std::string saveDir() const { return home + "/Videos/Recordings"; }

  /// Signal state that runs inherit, as a launcher may hand it on.
  std::vector<int> launcherIgnores;
  std::vector<int> launcherBlocks;
  /// Runs a copy of the binary as this user instead of ours, when not 0 (needs
  /// mayActAsAnyUser()).
  uid_t launcherUser = 0;

  std::string root;     ///< temporary directory of this test
  std::string home;     ///< HOME of the run
  std::string binDir;   ///< the only PATH entry
  /// Prepended to the command line of runReelkeep(), e.g. {"/usr/bin/prlimit", "--as=N", "--"}
  /// to limit that run alone.
  std::vector<std::string> launcher;
};

/// True for root outside any user namespace: it may run processes as other users.
bool mayActAsAnyUser();

/// Reads a whole file; empty when it can't be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

/// Waits up to `seconds` for `predicate` to hold, checking every 20 ms.
bool eventually(const std::function<bool()>& predicate, double seconds = 5);

}  // namespace blackbox
