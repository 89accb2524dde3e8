#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "capture/capture_fixture.h"

namespace fs = std::filesystem;
using blackbox::kLockPath;
using blackbox::readFile;
using blackbox::writeFile;
using capture_test::firstOf;
using testing::ElementsAre;

namespace {

class StopPath : public capture_test::CaptureFixture {};

TEST_F(StopPath, TogglePairStartsAndThenStopsTheRecorder) {
  installRecorderTools();
  runReelkeep();
  std::string id = readFile(kLockPath);
  ASSERT_EQ(runMessages().back(), "Recording started with PID " + id);
  // The recorder is started, not waited for; stop it only once its script is set up.
  ASSERT_TRUE(blackbox::eventually([&] { return isReady(std::stoi(id)); }));

  fs::remove(blackbox::kLogPath);
  EXPECT_EQ(runReelkeep().exitStatus, 0);

  // The process table listed the recorder too, so it is stopped a second time.
  EXPECT_THAT(firstOf(runMessages(), 5),
              ElementsAre("NOTIFY: Stopping recording...", "Stopping recording process: " + id,
                          "Process " + id + " terminated", "Stopping recording process: " + id,
                          "Failed to send SIGINT: os: process already finished"));
  EXPECT_FALSE(fs::exists(kLockPath));
  EXPECT_EQ(signals(), "int\n");
  EXPECT_FALSE(alive(std::stoi(id)));
}

TEST_F(StopPath, RecorderThatIgnoresTheInterruptIsLeftRunningAfterFiveSeconds) {
  installRecorderTools();
  fakeRecorder("stubborn", /*ignoreInterrupt=*/true);
  fakeTool("pgrep", "exit 1");
  pid_t stubborn = startFake("stubborn");
  std::string id = std::to_string(stubborn);
  writeFile(kLockPath, id);

  runReelkeep();

  EXPECT_THAT(firstOf(runMessages(), 3),
              ElementsAre("NOTIFY: Stopping recording...", "Stopping recording process: " + id,
                          "Timeout waiting for process " + id + " to terminate"));
  EXPECT_FALSE(fs::exists(kLockPath));  // removed whatever the stop achieved
  EXPECT_TRUE(alive(stubborn));
}

TEST_F(StopPath, RecorderListedOnlyByTheProcessTableIsStopped) {
  installRecorderTools();
  fakeRecorder("recorder");
  pid_t recorder = startFake("recorder");
  std::string id = std::to_string(recorder);
  fakeTool("pgrep", "printf 'abc\\n0\\n-3\\n+" + id + "\\n'");

  runReelkeep();

  std::vector<std::string> messages = runMessages();
  EXPECT_THAT(firstOf(messages, 3),
              ElementsAre("NOTIFY: Stopping recording...", "Stopping recording process: " + id,
                          "Process " + id + " terminated"));
  // The lines that aren't positive numbers are skipped without a word.
  EXPECT_THAT(messages,
              testing::Contains(testing::StartsWith("Stopping recording process:")).Times(1));
  EXPECT_EQ(signals(), "int\n");
}

// An ended recorder that nobody has reaped still answers signal 0 and is listed by
// the process table; it is no recording, and the run starts a new one at once.
TEST_F(StopPath, ZombieRecorderIsNotARecording) {
  installRecorderTools();
  realTool("pgrep");
  std::string program = root + "/zombie/wf-recorder";
  fs::create_directories(root + "/zombie");
  writeFile(program, "#!/bin/sh\nexit 0\n");
  fs::permissions(program, fs::perms::owner_all);
  pid_t zombie = fork();
  if (zombie == 0) {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(blackbox::eventually([&] {
    return readFile("/proc/" + std::to_string(zombie) + "/stat").find(") Z ") != std::string::npos;
  }));
  writeFile(kLockPath, std::to_string(zombie));

  runReelkeep();

  EXPECT_THAT(firstOf(runMessages(), 2),
              ElementsAre("Removing stale lock file for PID " + std::to_string(zombie),
                          "Include audio: false"));
  EXPECT_EQ(runMessages().back(), "Recording started with PID " + readFile(kLockPath));
  waitpid(zombie, nullptr, 0);
}

TEST_F(StopPath, LockFileThatCannotBeRemovedIsReported) {
  installRecorderTools();
  fakeTool("pgrep", "exit 1");
  // On the interrupt this recorder leaves a directory where its lock file was.
  fakeTool("recorder",
           "trap '/bin/rm -f /tmp/reelkeep.lock; /bin/mkdir -p /tmp/reelkeep.lock/x; exit 0' INT\n"
           ": > '" +
               root +
               "/ready-'$$\n"
               "while :; do /bin/sleep 0.05; done");
  std::string id = std::to_string(startFake("recorder"));
  writeFile(kLockPath, id);

  runReelkeep();

  EXPECT_THAT(firstOf(runMessages(), 4),
              ElementsAre("NOTIFY: Stopping recording...", "Stopping recording process: " + id,
                          "Process " + id + " terminated",
                          "Failed to remove lock file: remove /tmp/reelkeep.lock: is a directory"));
  fs::remove_all(kLockPath);
}

}  // namespace

namespace {

class TrayIndicator : public capture_test::CaptureFixture {
 protected:
  // The fake tray indicators running now, by the recorder their click would stop.
  std::map<std::string, pid_t> indicators() const {
    std::map<std::string, pid_t> found;
    for (pid_t pid : fakePids()) {
      std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
      size_t at = cmdline.find("--command=kill -INT ");
      if (at != std::string::npos && alive(pid)) {
        found[cmdline.substr(at + 20, cmdline.size() - at - 21)] = pid;
      }
    }
    return found;
  }

  // A tray indicator as an earlier run would have left it, for `recorder`.
  void startIndicatorFor(const std::string& recorder) {
    std::string yad = binDir + "/yad";
    std::string command = "--command=kill -INT " + recorder;
    pid_t pid = fork();
    if (pid == 0) {
      execl(yad.c_str(), yad.c_str(), "--notification", "--image=media-record",
            "--text=Recording in progress. Click to stop.", command.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_TRUE(blackbox::eventually([&] { return indicators().contains(recorder); }));
  }
};

// Left up, an indicator would claim a recording that has ended, and a click
// would interrupt whatever process is later given the recorder's id.
TEST_F(TrayIndicator, EndsWithItsRecordingWhileOthersStay) {
  installRecorderTools();
  std::string live = std::to_string(getpid());
  startIndicatorFor(live);
  runReelkeep();
  std::string id = readFile(kLockPath);
  ASSERT_TRUE(blackbox::eventually([&] { return indicators().contains(id); }));
  ASSERT_TRUE(blackbox::eventually([&] { return isReady(std::stoi(id)); }));

  runReelkeep();

  EXPECT_TRUE(blackbox::eventually([&] { return !indicators().contains(id); }));
  EXPECT_TRUE(indicators().contains(live));
}

TEST_F(TrayIndicator, OneWhoseRecorderWasStoppedByAClickEndsWithTheNextRun) {
  installRecorderTools();
  fakeTool("slurp", "exit 1");  // the next recording is cancelled at once
  std::string ended = std::to_string(finishedPid());
  startIndicatorFor(ended);
  writeFile(kLockPath, ended);

  runReelkeep();

  EXPECT_EQ(runMessages().front(), "Removing stale lock file for PID " + ended);
  EXPECT_TRUE(blackbox::eventually([&] { return !indicators().contains(ended); }));
}

}  // namespace
