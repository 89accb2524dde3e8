/*
 * Unit tests for the process helpers. isProcessRunning and stopRecording must reject ids that name
 * no single live process, including 64-bit values that would narrow onto the test's own id. The
 * parsers startTicks, processState and bootTime are fed hand-made /proc text. finishedPid supplies
 * the id of a child that has already been reaped.
 */
#include "capture/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

#include "capture/procfs.h"

namespace {

// Forks a child that exits at once and reaps it, so the returned id belongs to no running process.
pid_t finishedPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(IsProcessRunning, OnlyASingleExistingProcessCounts) {
  EXPECT_TRUE(capture::isProcessRunning(getpid()));
  EXPECT_FALSE(capture::isProcessRunning(finishedPid()));
  // 0 and negative ids address process groups; a value beyond 32 bits would wrap
  // around to our own id if it were narrowed.
  for (std::int64_t pid : {std::int64_t{0}, std::int64_t{-1}, -std::int64_t{getpgrp()},
                           (std::int64_t{1} << 32) + getpid()}) {
    EXPECT_FALSE(capture::isProcessRunning(pid)) << pid;
  }
}

// Set only from the SIGINT handler; volatile sig_atomic_t makes that write well defined.
volatile std::sig_atomic_t interrupted = 0;

TEST(StopRecording, NeverSignalsAnIdBeyondTheRangeOfProcessIds) {
  struct sigaction noting {}, previous {};
  // A lambda without captures converts to the plain function pointer that sa_handler takes.
  noting.sa_handler = [](int) { interrupted = 1; };
  ASSERT_EQ(sigaction(SIGINT, &noting, &previous), 0);
  // Narrowed, this would interrupt the test itself.
  capture::stopRecording((std::int64_t{1} << 32) + getpid());
  // The previous handler is restored before the check, so a failing expectation leaves no test
  // handler installed.
  sigaction(SIGINT, &previous, nullptr);
  EXPECT_EQ(interrupted, 0);
}

TEST(ProcessAge, StartTicksSurviveOddCommandNames) {
  // With the state as field 3, the numbers 1 to 18 fill fields 4 to 21, so 4242 lands in field 22,
  // the start time.
  std::string fields = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 4242 20 21";
  EXPECT_EQ(capture::startTicks("77 (sh)" + fields), 4242);
  // The name holds ") (" and a space; parsing must resume after the last ')' or every field
  // shifts.
  EXPECT_EQ(capture::startTicks("77 (a) (b c)" + fields), 4242);
  // Too few fields to reach field 22 gives no value.
  EXPECT_FALSE(capture::startTicks("77 (sh) S 1 2 3"));
  EXPECT_FALSE(capture::startTicks("garbage"));
}

TEST(ProcessAge, StateIsTheFieldAfterTheCommandName) {
  EXPECT_EQ(capture::processState("77 (wf-recorder) Z 1 2"), 'Z');
  // By the same last-')' rule, the state is the S after "(b)", not the Z inside the name.
  EXPECT_EQ(capture::processState("77 (a) Z (b) S 1 2"), 'S');
  // A state must be exactly one character.
  EXPECT_FALSE(capture::processState("77 (sh) ZZ 1"));
  EXPECT_FALSE(capture::processState("77 (sh)"));
}

TEST(ProcessAge, BootTimeComesFromItsOwnLine) {
  // The btime value is picked out from among the other lines; without such a line there is no
  // result.
  EXPECT_EQ(capture::bootTime("cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n"), 1700000000);
  EXPECT_FALSE(capture::bootTime("cpu  1 2 3\n"));
}

TEST(ProcessAge, OurOwnStartIsInTheRecentPast) {
  auto now = std::chrono::system_clock::now();
  auto started = capture::processStartTime(getpid());
  ASSERT_TRUE(started) << started.error().message;
  // Allows two seconds of clock skew ahead and up to ten minutes of test run time behind.
  EXPECT_LE(*started, now + std::chrono::seconds(2));
  EXPECT_GE(*started, now - std::chrono::minutes(10));
  EXPECT_FALSE(capture::processStartTime(finishedPid()));
}

}  // namespace
