/*
 * Exercises the process runner in run.h against real children started through /bin/sh and other
 * system binaries. It covers PATH lookup, exit and signal reporting, captured output, input pipes,
 * descriptors and signal state in the child, session placement, time limits and non-blocking
 * status polls. Failures are compared by their exact message text, so any change of wording in the
 * runner shows up here. Tests that change process-wide state (PATH, the working directory, signal
 * dispositions, the signal mask) set it back themselves, because later tests in the same binary
 * share it. Children the runner leaves running are killed and reaped by the tests.
 */
#include "run.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Wraps a script as a /bin/sh -c command, so a test can make the child exit with a chosen status
// or signal itself.
run::Command shell(std::string script) { return {"/bin/sh", {"-c", std::move(script)}}; }

// A PATH of directories under a fresh temporary root, restored afterwards.
class LookPath : public testing::Test {
 protected:
  void SetUp() override {
    // The pid in the name keeps concurrent test processes apart, and putting every file under one
    // root lets TearDown drop them all with one remove_all.
    root = fs::temp_directory_path() / ("reelkeep-path-" + std::to_string(getpid()));
    fs::create_directories(root);
    const char* saved = std::getenv("PATH");
    // An unset PATH is saved as the empty string, so TearDown then sets PATH to "" rather than
    // unsetting it.
    savedPath = saved ? saved : "";
  }
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    fs::remove_all(root);
  }
  // Writes a one-line script at root/relative, creating parent directories, and gives it exactly
  // `perms`. It returns the absolute path, which is what lookPath is expected to return.
  std::string file(const std::string& relative, fs::perms perms) {
    fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, perms);
    return path;
  }
  fs::path root;
  std::string savedPath;
};

// owner_all carries the execute bit that lookPath requires; owner_read lacks it, so such a file is
// passed over as if absent.
constexpr fs::perms kExecutable = fs::perms::owner_all;
constexpr fs::perms kReadOnly = fs::perms::owner_read;

TEST_F(LookPath, FirstQualifyingCandidateInPathOrderWins) {
  file("plain/tool", kReadOnly);     // not executable: skipped
  fs::create_directories(root / "dir/tool");  // a directory: skipped
  std::string hit = file("first/tool", kExecutable);
  file("second/tool", kExecutable);
  // The order is the point: the non-executable file and the directory come before the hit, and a
  // second executable comes after it. Only a scan that skips both and stops at the first
  // qualifying entry returns first/tool.
  std::string path = (root / "plain").string() + ":" + (root / "dir").string() + ":" +
                     (root / "first").string() + ":" + (root / "second").string();
  setenv("PATH", path.c_str(), 1);
  Expected<std::string> found = run::lookPath("tool");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, hit);
}

TEST_F(LookPath, FailuresNameTheCause) {
  file("rel/tool", kExecutable);
  // Relative entries are resolved against the working directory, so it is moved to root, where
  // rel/tool lives. It ends at / rather than at the directory it started in.
  fs::current_path(root);
  struct Case {
    std::string path, message;
  } cases[] = {
      {(root / "empty").string(), R"(exec: "tool": executable file not found in $PATH)"},
      {"", R"(exec: "tool": executable file not found in $PATH)"},
      // A relative entry that holds the tool decides, and fails, even with a later hit.
      {"rel:/bin", R"(exec: "tool": cannot run executable found relative to current directory)"},
      {"./rel", R"(exec: "tool": cannot run executable found relative to current directory)"},
  };
  // The empty directory and an empty PATH both give not found. rel and ./rel find the tool
  // relative to root and are refused, and /bin after rel is never consulted.
  for (const Case& c : cases) {
    setenv("PATH", c.path.c_str(), 1);
    Expected<std::string> found = run::lookPath("tool");
    ASSERT_FALSE(found) << c.path;
    EXPECT_EQ(found.error().message, c.message) << c.path;
  }
  fs::current_path(root / "rel");
  // From inside rel, the empty entry between the two colons finds tool in the current directory.
  // It is refused before the absolute rel entry, which would have succeeded, is reached.
  setenv("PATH", ("/nonexistent::" + (root / "rel").string()).c_str(), 1);
  EXPECT_EQ(run::lookPath("tool").error().message,
            R"(exec: "tool": cannot run executable found relative to current directory)")
      << "an empty entry means the current directory";
  fs::current_path("/");
}

TEST_F(LookPath, NameWithSlashIsTriedUnchanged) {
  std::string tool = file("x/tool", kExecutable);
  // A name containing a slash skips the PATH search. An executable is returned exactly as given, a
  // non-executable fails, and a missing file fails with the system's no-such-file text.
  EXPECT_EQ(run::lookPath(tool).value(), tool);
  EXPECT_FALSE(run::lookPath(file("x/plain", kReadOnly)));
  EXPECT_THAT(run::lookPath((root / "missing").string()).error().message,
              HasSubstr("no such file or directory"));
}

TEST(Run, ReportsExitStatusAndSignals) {
  struct Case {
    std::string script;
    std::optional<std::string> failure;
  } cases[] = {
      {"exit 0", std::nullopt},
      {"exit 3", "exit status 3"},
      {"kill -INT $$", "signal: interrupt"},
      {"kill -KILL $$", "signal: killed"},
      {"kill -TERM $$", "signal: terminated"},
  };
  // Each script ends the shell differently; kill $$ signals the shell itself. A clean exit must
  // give a value; anything else gives "exit status N" or "signal: " followed by the signal's
  // lower-case description.
  for (const Case& c : cases) {
    Expected<void> ran = run::run(shell(c.script));
    EXPECT_EQ(ran.has_value(), !c.failure.has_value()) << c.script;
    if (!ran && c.failure) {
      EXPECT_EQ(ran.error().message, *c.failure);
    }
  }
}

TEST(Run, FailuresToStartNameTheProgram) {
  run::Command missing{"reelkeep-no-such-tool", {}};
  // A bare name goes through PATH lookup before any spawn, so a missing tool fails with the
  // lookup's message, not an exec error.
  EXPECT_EQ(run::run(missing).error().message,
            R"(exec: "reelkeep-no-such-tool": executable file not found in $PATH)");

  // The script has a slash and is executable, so it passes lookup, but its interpreter is absent
  // and exec fails. That failure comes back prefixed "fork/exec" with the path and the ENOENT
  // text.
  std::string script = fs::temp_directory_path() / "reelkeep-bad-interpreter";
  std::ofstream(script) << "#!/nonexistent/interpreter\n";
  fs::permissions(script, fs::perms::owner_all);
  run::Command broken{script, {}};
  EXPECT_EQ(run::run(broken).error().message,
            "fork/exec " + script + ": no such file or directory");
  fs::remove(script);
}

// With room for the standard streams alone, the spawn refuses to close every other
// descriptor: a failure of the set-up, not of the exec.
TEST(Run, ASpawnThatCannotBeSetUpNamesTheCallThatFailed) {
  // EXPECT_EXIT runs the block in a separate process, so lowering RLIMIT_NOFILE to 3 cannot affect
  // other tests. The block prints the outcome to stderr and exits 0, so the regex checks only the
  // message.
  EXPECT_EXIT(
      {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 3;
        setrlimit(RLIMIT_NOFILE, &limit);
        Expected<void> ran = run::run(shell("exit 0"));
        std::fputs(ran ? "ran" : ran.error().message.c_str(), stderr);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "^posix_spawn_file_actions_addclosefrom_np: bad file descriptor$");
}

TEST(Output, ReadsLargeOutputWithoutDeadlockAndFailsOnBadExit) {
  // Three million bytes are far more than a pipe buffers, and the stderr line comes only after
  // them. The runner must therefore drain stdout while the child runs, because waiting for the
  // exit first would hang.
  run::Command big = shell("head -c 3000000 /dev/zero; echo done >&2");
  Expected<std::string> captured = run::output(big);
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->size(), 3000000u);

  run::Command failing = shell("echo partial; exit 1");
  // Output printed before a failing exit is dropped: the result is the exit-status error, not the
  // partial text.
  EXPECT_EQ(run::output(failing).error().message, "exit status 1");
}

TEST(RunWithInput, ChildReadsTheInputThenEndOfInput) {
  // With SIGPIPE ignored, a write to a pipe nobody reads fails with EPIPE instead of killing the
  // test process. The one-megabyte case below depends on that.
  signal(SIGPIPE, SIG_IGN);  // as the tool's start-up does
  std::string copy = fs::temp_directory_path() / ("reelkeep-input-" + std::to_string(getpid()));
  // cat copies its stdin into the file, so the file shows the input arrived whole with no newline
  // added. The run ending at all shows cat saw end of input.
  ASSERT_TRUE(run::runWithInput(shell("cat > '" + copy + "'"), "no newline"));
  EXPECT_EQ((std::stringstream() << std::ifstream(copy).rdbuf()).str(), "no newline");

  // Far more than a pipe holds, to a command that never reads it: the run still ends.
  EXPECT_TRUE(run::runWithInput(shell("exit 0"), std::string(1 << 20, 'x')));
  // Empty input combined with a failing exit still reports that exit status.
  EXPECT_EQ(run::runWithInput(shell("exit 4"), "").error().message, "exit status 4");
  fs::remove(copy);
}

TEST(StartWithInput, GivesThePipeEvenWhenTheProgramCannotStart) {
  // startWithInput succeeds even when the program cannot start. pid is then empty and no reader
  // holds the pipe, so the write below returns -1.
  Expected<run::StartedWithInput> started = run::startWithInput({"reelkeep-no-such-tool", {}});
  ASSERT_TRUE(started);
  EXPECT_FALSE(started->pid);
  // Nobody reads: a write fails instead of blocking or killing us.
  signal(SIGPIPE, SIG_IGN);  // as the tool's start-up does
  EXPECT_EQ(write(started->input.get(), "10\n", 3), -1);
}

TEST(Start, ChildSeesOnlyStandardStreams) {
  // $$ is the shell's pid, so ls lists the shell's descriptors, not its own directory handle.
  // Seeing only 0, 1 and 2 shows the runner closes inherited descriptors that lack close-on-exec.
  int leaked = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  run::Command list = shell("ls /proc/$$/fd");
  Expected<std::string> fds = run::output(list);
  // Closed before the assertions, so a failing ASSERT cannot leak it into later tests.
  close(leaked);
  ASSERT_TRUE(fds);
  EXPECT_EQ(*fds, "0\n1\n2\n");
}

// A key-binding daemon's background job starts us with SIGINT ignored; the
// recorder we start must still stop on SIGINT.
TEST(Start, ChildGetsDefaultDispositionsAndAnEmptyMask) {
  struct sigaction ignore {}, oldInt {}, oldPipe {};
  ignore.sa_handler = SIG_IGN;
  // The parent ignores SIGINT and SIGPIPE and blocks SIGTERM and SIGINT, which is exactly the
  // state the child must not inherit. All three are restored before any assertion can return
  // early.
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &oldMask);

  run::Command status{"/bin/cat", {"/proc/self/status"}};
  Expected<std::string> report = run::output(status);

  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  ASSERT_TRUE(report);
  // Bits of the classic signals 1-31; the C library's internal real-time signals
  // can't be reset and are none of our business.
  auto classicBits = [&](std::string_view field) {
    size_t at = report->find(field);
    EXPECT_NE(at, std::string::npos) << field;
    // Up to 16 hex digits are read and masked to bits 0-30. Bit n-1 stands for signal n: SIGINT
    // (2) is 0x2 and SIGTERM (15) is 0x4000.
    return std::stoull(report->substr(at + field.size(), 16), nullptr, 16) & 0x7fffffffULL;
  };
  EXPECT_EQ(classicBits("SigBlk:\t"), 0u);
  EXPECT_EQ(classicBits("SigIgn:\t"), 0u);

  run::Command sleeper{"/bin/sleep", {"5"}};
  sigaction(SIGINT, &ignore, &oldInt);
  // SIGINT is ignored only around the spawn. The kill below must still end sleep through the
  // default action, proving start resets dispositions too.
  Expected<pid_t> pid = run::start(sleeper);
  sigaction(SIGINT, &oldInt, nullptr);
  ASSERT_TRUE(pid);
  kill(*pid, SIGINT);
  int waitStatus = 0;
  waitpid(*pid, &waitStatus, 0);
  // describeWaitStatus maps a raw waitpid status to the same messages run reports.
  EXPECT_EQ(run::describeWaitStatus(waitStatus).error().message, "signal: interrupt");
}

// A child that is still running after the test: its pid, noted in a file by the child.
class TimeLimit : public testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // as the tool's start-up does
    pidFile = fs::temp_directory_path() / ("reelkeep-limit-" + std::to_string(getpid()));
  }
  void TearDown() override {
    // The runner leaves the child running after a timeout, so it is killed and reaped here. A
    // missing or empty pid file reads as 0 and is skipped.
    if (pid_t child = notedPid(); child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    fs::remove(pidFile);
  }
  // Notes its pid, then runs `rest` in place of the shell.
  run::Command limited(const std::string& rest) const {
    // exec replaces the shell with `rest`, so the pid the shell noted is also the long-running
    // program's pid. Killing that pid ends the whole child.
    run::Command cmd = shell("echo $$ > '" + pidFile + "'; exec " + rest);
    cmd.timeLimitSeconds = 1;
    return cmd;
  }
  pid_t notedPid() const {
    std::ifstream in(pidFile);
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
  // Still running: neither signalled nor reaped by the runner.
  bool stillRunning() const {
    // The third field of /proc/PID/stat is the state: S is sleeping and R is running. A killed but
    // unreaped child shows Z, and a reaped one has no file, which leaves state empty.
    std::ifstream stat("/proc/" + std::to_string(notedPid()) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    return state == "S" || state == "R";
  }
  std::string pidFile;
};

TEST_F(TimeLimit, EveryWaitEndsAtTheLimitAndLeavesTheChildRunning) {
  struct Case {
    std::string name;
    std::function<Error()> wait;
  } cases[] = {
      {"run", [&] { return run::run(limited("/bin/sleep 30")).error(); }},
      {"output, silent", [&] { return run::output(limited("/bin/sleep 30")).error(); }},
      // End-of-output comes, the exit never does.
      {"output, stdout closed", [&] { return run::output(limited("/bin/sleep 30 >&-")).error(); }},
      {"output, partial output",
       [&] { return run::output(limited("/bin/sh -c 'echo half; exec /bin/sleep 30'")).error(); }},
      {"runWithInput", [&] { return run::runWithInput(limited("/bin/sleep 30"), "x").error(); }},
  };
  for (const Case& c : cases) {
    // TearDown after each case kills that case's child and removes the pid file, so the next case
    // sees only its own pid. The fixture's final TearDown then finds no file.
    Error error = c.wait();
    EXPECT_EQ(error.message, "/bin/sh did not finish within 1 s") << c.name;
    EXPECT_EQ(error.kind, ErrorKind::kTimedOut) << c.name;
    EXPECT_TRUE(stillRunning()) << c.name;
    TearDown();
  }
}

TEST_F(TimeLimit, ChildrenWithinTheLimitEndAsWithout) {
  // A child that ends well inside the limit reports its own exit status, not a timeout, and output
  // still returns its text.
  run::Command quick = limited("/bin/sh -c 'echo out; exit 3'");
  Expected<void> ran = run::run(quick);
  EXPECT_EQ(ran.error().message, "exit status 3");
  EXPECT_NE(ran.error().kind, ErrorKind::kTimedOut);
  quick = limited("/bin/echo out");
  EXPECT_EQ(run::output(quick).value_or("failed"), "out\n");
}

// The fifth field of /proc/PID/stat after the name is the session id.
pid_t sessionOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  // Reads six tokens in order: pid, name, state, ppid, pgrp and session. The name must therefore
  // hold no spaces, which holds for sleep and cat.
  for (int i = 0; i < 6; ++i) stat >> field;
  return static_cast<pid_t>(std::stoi(field));
}

TEST(Start, StartedChildrenLeaveTheSessionAndWaitedOnesStay) {
  Expected<pid_t> started = run::start({"/bin/sleep", {"5"}});
  ASSERT_TRUE(started);
  Expected<run::StartedWithInput> piped = run::startWithInput({"/bin/cat", {}});
  ASSERT_TRUE(piped && piped->pid);
  for (pid_t pid : {*started, *piped->pid}) {
    // Both start and startWithInput put the child into a new session and process group: its sid
    // and pgid equal its pid.
    EXPECT_EQ(sessionOf(pid), pid);
    EXPECT_EQ(getpgid(pid), pid);
  }
  // Dropping the input handle closes the pipe, so cat reads end of input and exits on its own;
  // sleep needs SIGKILL.
  piped->input.reset();
  kill(*started, SIGKILL);
  waitpid(*started, nullptr, 0);
  waitpid(*piped->pid, nullptr, 0);

  // Field 6 of the shell's stat is its session id. A child waited on through output stays in the
  // test's session, so it must equal getsid(0).
  Expected<std::string> waited = run::output(shell("cut -d' ' -f6 /proc/$$/stat"));
  ASSERT_TRUE(waited);
  EXPECT_EQ(*waited, std::to_string(getsid(0)) + "\n");
}

TEST(EndStatus, NothingWhileRunningThenTheStatusOnce) {
  Expected<pid_t> started = run::start({"/bin/sleep", {"5"}});
  ASSERT_TRUE(started);
  // endStatus is a non-blocking poll: it gives nothing while the child runs.
  EXPECT_FALSE(run::endStatus(*started));
  kill(*started, SIGTERM);
  std::optional<int> status;
  // Polls at most 500 times, 10 ms apart, about five seconds in all, for the exit that SIGTERM
  // causes.
  for (int i = 0; i < 500 && !status; ++i) {
    status = run::endStatus(*started);
    if (!status) usleep(10'000);
  }
  ASSERT_TRUE(status);
  EXPECT_EQ(run::describeWaitStatus(*status).error().message, "signal: terminated");
  EXPECT_FALSE(run::endStatus(*started));  // reaped
}

}  // namespace
