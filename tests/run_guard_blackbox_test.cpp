// One toggle run at a time: a held key repeats its binding and a double click on a
// bar module starts two runs.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "capture/capture_fixture.h"
#include "status/lines.h"

namespace fs = std::filesystem;
using blackbox::readFile;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;

namespace {

class RunGuard : public capture_test::CaptureFixture {
 protected:
  void SetUp() override {
    CaptureFixture::SetUp();
    // The guard file for runs without XDG_RUNTIME_DIR is removed before and after each test, so a
    // leftover can't turn a press away.
    fs::remove_all(guardPath);
  }
  void TearDown() override {
    fs::remove_all(guardPath);
    CaptureFixture::TearDown();
  }

  // The audio question stays open until release() is called.
  void installToolsWithHeldQuestion() {
    installRecorderTools();
    // The tray branch loops forever. The question branch polls for the release file, then exits 1.
    fakeTool("yad",
             "case \"$1\" in\n"
             "  --notification) while :; do /bin/sleep 0.05; done ;;\n"
             "  --question) while [ ! -e '" + root + "/release' ]; do /bin/sleep 0.02; done;"
             " exit 1 ;;\n"
             "esac");
  }
  void release() { blackbox::writeFile(root + "/release", ""); }

  std::size_t countMessages(const std::string& prefix) const {
    std::size_t count = 0;
    // Each matching line adds 1, as the bool converts to 0 or 1.
    for (const std::string& message : logMessages()) count += message.starts_with(prefix);
    return count;
  }

  // The effective uid in the name gives each user a separate guard.
  const std::string guardPath = "/tmp/reelkeep-" + std::to_string(geteuid()) + ".run";
};

TEST_F(RunGuard, OnlyOneOfSeveralPressesAtOnceRuns) {
  installToolsWithHeldQuestion();
  std::vector<std::future<blackbox::RunResult>> presses;
  // Six simultaneous presses: one takes the guard, and the other five should log that another run
  // holds it.
  for (int i = 0; i < 6; ++i) {
    presses.push_back(std::async(std::launch::async, [this] { return runReelkeep(); }));
  }
  auto othersGaveWay = [&] { return countMessages("Another run is in progress") == 5; };
  EXPECT_TRUE(blackbox::eventually(othersGaveWay, 30))
      << testing::PrintToString(logMessages());

  // The status bar is not held up by a run waiting at a dialog.
  EXPECT_EQ(runReelkeep({"--status"}).out, std::string(status::kIdleLine) + "\n");

  release();
  for (auto& press : presses) EXPECT_EQ(press.get().exitStatus, 0);
  // The file still holds the holder's PID and a line feed; substr drops the final character, so
  // "1234\n" becomes "1234".
  std::string holder = readFile(guardPath);
  ASSERT_FALSE(holder.empty());
  EXPECT_THAT(logMessages(),
              Contains("Another run is in progress (PID " + holder.substr(0, holder.size() - 1) +
                       "); exiting"));
  // One question, and one tray indicator, which may not have noted its call yet.
  EXPECT_TRUE(blackbox::eventually([&] { return callsTo("yad").size() >= 2; }));
  // Exactly one question and one tray indicator, so none of the turned-away runs reached a dialog.
  EXPECT_EQ(callsTo("yad").size(), 2u);
  EXPECT_EQ(callsTo("slurp").size(), 1u);
  ASSERT_TRUE(blackbox::eventually([&] { return callsTo("wf-recorder").size() == 1; }));

  // The recorder outlives the run without holding the guard: the next press stops it.
  runReelkeep();
  EXPECT_THAT(logMessages(), Contains("NOTIFY: Stopping recording..."));
  EXPECT_EQ(signals(), "int\n");
  EXPECT_EQ(countMessages("Another run is in progress"), 5u);
}

TEST_F(RunGuard, UnusableGuardIsLoggedAndTheRunGoesOn) {
  installRecorderTools();
  struct Row {
    const char* name;
    std::function<void()> plant;
    std::string logged;
  } rows[] = {
      {"a symbolic link",
       [&] { fs::create_symlink(root + "/elsewhere", guardPath); },
       "Run guard unavailable: open " + guardPath + ": too many levels of symbolic links"},
      {"another user's file",
       [&] {
         blackbox::writeFile(guardPath, "1\n");
         ASSERT_EQ(chown(guardPath.c_str(), 1234, 1234), 0);
       },
       "Run guard unavailable: " + guardPath + ": not a regular file of this user"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(guardPath.c_str(), 0600), 0); },
       "Run guard unavailable: " + guardPath + ": not a regular file of this user"},
  };
  // The chown to another user needs root.
  if (!blackbox::mayActAsAnyUser()) GTEST_SKIP() << "planting another user's file needs root";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(guardPath);
    fs::remove(blackbox::kLogPath);
    fs::remove(root + "/calls");
    row.plant();

    EXPECT_EQ(runReelkeep().exitStatus, 0);
    EXPECT_THAT(capture_test::firstOf(runMessages(), 2),
                ElementsAre(row.logged, "Include audio: false"));
    // The link's target is never created, so opening the guard didn't follow the link.
    EXPECT_FALSE(fs::exists(root + "/elsewhere"));
    // Stopping here leaves the next row starting from an idle state.
    runReelkeep();  // stops the recording again
  }
}

TEST_F(RunGuard, LivesInThePrivateRuntimeDirectoryWhenThereIsOne) {
  installToolsWithHeldQuestion();
  std::string runtimeDir = root + "/runtime";
  fs::create_directories(runtimeDir);
  auto first = std::async(std::launch::async, [&] {
    return runReelkeep({}, {{"XDG_RUNTIME_DIR", runtimeDir}});
  });
  // The first run is at its dialog, and so holds the guard, before the second press starts.
  EXPECT_TRUE(blackbox::eventually([&] { return !callsTo("yad").empty(); }));
  runReelkeep({}, {{"XDG_RUNTIME_DIR", runtimeDir}});
  EXPECT_EQ(countMessages("Another run is in progress"), 1u);
  release();
  EXPECT_EQ(first.get().exitStatus, 0);
  // With XDG_RUNTIME_DIR set, the guard lives there and the /tmp path is never made.
  EXPECT_TRUE(fs::is_regular_file(runtimeDir + "/reelkeep.run"));
  EXPECT_FALSE(fs::exists(guardPath));
}

}  // namespace
