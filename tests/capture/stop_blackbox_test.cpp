#include <filesystem>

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
