/*
 * Black-box tests of how a toggle run reads the lock file. Each case arranges a lock file and a
 * live fake recorder, runs the program, then checks the logged messages, whether the file remains,
 * and whether the recorder is alive and got SIGINT. pgrep finds nothing and the area picker fails,
 * so only the lock file can send the run to the stop path, and the start path ends with the
 * kCancelledStart lines.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "capture/capture_fixture.h"

namespace fs = std::filesystem;
using blackbox::kLockPath;
using blackbox::writeFile;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// What a toggle run logs when it takes the start path and the area is cancelled.
const std::vector<std::string> kCancelledStart = {
    "Include audio: true", "NOTIFY: Select area to record", "Area selection failed: exit status 1",
    "NOTIFY: Recording cancelled: No area selected"};

class LockFile : public capture_test::CaptureFixture {
 protected:
  void SetUp() override {
    CaptureFixture::SetUp();
    installUsualTools();
    // The fake each case starts as the live process the lock file may name.
    fakeRecorder("recorder");
    fakeTool("pgrep", "exit 1");  // only the lock file can tell of a recording
    fakeTool("slurp", "exit 1");  // the start path ends before it touches the lock file
  }
};

TEST_F(LockFile, AnythingButOurLiveRecorderLeadsToTheStartPath) {
  struct Row {
    const char* name;
    std::function<std::string(pid_t live)> arrange;  ///< gives the expected log line
    bool fileStays;
  };
  // Writes the content and returns it, so a row can build its expected log line from it.
  auto holding = [](const std::string& content) {
    writeFile(kLockPath, content);
    return content;
  };
  Row rows[] = {
      {"no file", [](pid_t) { return std::string(); }, false},
      {"ended process",
       [&](pid_t) {
         // finishedPid has been reaped, so its id names no process.
         return "Removing stale lock file for PID " + holding(std::to_string(finishedPid()));
       },
       false},
      {"zero", [&](pid_t) { return "Removing stale lock file for PID " + holding("0"); }, false},
      {"negative", [&](pid_t) { return "Removing stale lock file for PID " + holding("-7"); },
       false},
      // Narrowed to a process id this value would be the live process.
      {"beyond process ids",
       [&](pid_t live) {
         // Example: a live id of 4242 gives 4294971538, whose low 32 bits are 4242; the run must
         // take it as stale.
         return "Removing stale lock file for PID " + holding(std::to_string((1LL << 32) + live));
       },
       false},
      {"letters",
       [&](pid_t) {
         holding("abc");
         return std::string(R"(Invalid PID in lock file: parsing "abc": invalid syntax)");
       },
       false},
      {"empty",
       [&](pid_t) {
         holding("");
         return std::string(R"(Invalid PID in lock file: parsing "": invalid syntax)");
       },
       false},
      {"beyond 64 bits",
       [&](pid_t) {
         // Twenty digits lie past the 64-bit range, which gives a range error rather than a syntax
         // error.
         holding("99999999999999999999");
         return std::string(
             R"(Invalid PID in lock file: parsing "99999999999999999999": value out of range)");
       },
       false},
      {"directory",
       [](pid_t) {
         // A directory cannot be read as a lock, and it is left in place.
         fs::create_directory(kLockPath);
         return std::string("Error reading lock file: read /tmp/reelkeep.lock: is a directory");
       },
       true},
      // A link planted in the shared directory is never followed, even to a valid lock.
      {"symbolic link",
       [&](pid_t live) {
         writeFile(root + "/elsewhere", std::to_string(live));
         // The link's target holds the live id, yet the link is neither followed nor removed.
         fs::create_symlink(root + "/elsewhere", kLockPath);
         return std::string(
             "Error reading lock file: open /tmp/reelkeep.lock: too many levels of symbolic links");
       },
       true},
      // The same process id, but the process started an hour after the file was written.
      {"reused id",
       [&](pid_t live) {
         std::string line = "Removing stale lock file for PID " + holding(std::to_string(live));
         // The file's time is set an hour before the recorder started, so its id is taken as
         // reused.
         utimbuf anHourAgo{std::time(nullptr) - 3600, std::time(nullptr) - 3600};
         EXPECT_EQ(utime(kLockPath, &anHourAgo), 0);
         return line;
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // remove_all also clears a directory or link left by the previous row.
    fs::remove_all(kLockPath);
    // A fresh log per row, so runMessages holds only this run's lines.
    fs::remove(blackbox::kLogPath);
    pid_t live = startFake("recorder");
    std::string line = row.arrange(live);

    EXPECT_EQ(runReelkeep().exitStatus, 0);

    std::vector<std::string> expected = kCancelledStart;
    // The no-file row adds no line before the cancelled start.
    if (!line.empty()) expected.insert(expected.begin(), line);
    EXPECT_THAT(runMessages(), ElementsAreArray(expected));
    // symlink_status makes a link count as present by itself, even when its target is gone.
    EXPECT_EQ(fs::exists(fs::symlink_status(kLockPath)), row.fileStays);
    EXPECT_TRUE(alive(live));
    EXPECT_EQ(signals(), "");
  }
}

TEST_F(LockFile, FileOfAnotherUserIsNotTrustedAndStays) {
  // Giving a file to another uid needs root.
  if (!blackbox::mayActAsAnyUser()) GTEST_SKIP() << "needs root to give the file away";
  pid_t live = startFake("recorder");
  writeFile(kLockPath, std::to_string(live));
  ASSERT_EQ(chown(kLockPath, 1234, 1234), 0);

  runReelkeep();

  std::vector<std::string> expected = kCancelledStart;
  expected.insert(expected.begin(),
                  "Error reading lock file: /tmp/reelkeep.lock: file belongs to another user "
                  "(uid 1234)");
  EXPECT_THAT(runMessages(), ElementsAreArray(expected));
  EXPECT_TRUE(fs::exists(kLockPath));
  EXPECT_TRUE(alive(live));
  EXPECT_EQ(signals(), "");
}

TEST_F(LockFile, LiveRecorderIsStoppedAndTheFileRemoved) {
  // Example: for id 4242 the second layout writes " 004242\n"; blanks and leading zeros must still
  // read as the live id.
  for (std::string layout : {"%", " 00%\n"}) {
    SCOPED_TRACE(layout);
    fs::remove(blackbox::kLogPath);
    pid_t live = startFake("recorder");
    std::string id = std::to_string(live);
    writeFile(kLockPath, layout.replace(layout.find('%'), 1, id));

    runReelkeep();

    // Only the first three messages are checked; what the stop path logs after them does not
    // matter here.
    EXPECT_THAT(capture_test::firstOf(runMessages(), 3),
                ElementsAre("NOTIFY: Stopping recording...", "Stopping recording process: " + id,
                            "Process " + id + " terminated"));
    EXPECT_FALSE(fs::exists(kLockPath));
    EXPECT_FALSE(alive(live));
  }
  // Each of the two recorders got exactly one SIGINT.
  EXPECT_EQ(signals(), "int\nint\n");
}

// A stepped wall clock can make a live recorder look younger than its lock file; its
// name still says what it is.
TEST_F(LockFile, LiveRecorderYoungerThanItsFileIsStillTheRecorder) {
  fakeRecorder("wf-recorder");
  // The setup matches the reused id row; only the fake's name differs, and it decides that the
  // process is stopped.
  pid_t live = startFake("wf-recorder");
  std::string id = std::to_string(live);
  writeFile(kLockPath, id);
  utimbuf anHourAgo{std::time(nullptr) - 3600, std::time(nullptr) - 3600};
  ASSERT_EQ(utime(kLockPath, &anHourAgo), 0);

  runReelkeep();

  EXPECT_THAT(capture_test::firstOf(runMessages(), 3),
              ElementsAre("NOTIFY: Stopping recording...", "Stopping recording process: " + id,
                          "Process " + id + " terminated"));
  EXPECT_EQ(signals(), "int\n");
}

}  // namespace
