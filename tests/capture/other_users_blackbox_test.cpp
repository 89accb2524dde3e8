/*
 * Checks that a wf-recorder run by another user is left alone. SetUp starts a copy of sleep under
 * that user's ids, and the tests then run the tool with the real pgrep (and ps). In toggle mode a
 * new recording must start rather than a stop, and the status line must read idle. SetUp needs
 * root and skips without it. TearDown kills and reaps the other user's process before the base
 * fixture cleans up.
 */
#include <sys/stat.h>

#include <filesystem>

#include "capture/capture_fixture.h"

namespace fs = std::filesystem;
using testing::Contains;
using testing::MatchesRegex;

namespace {

// Must match the --reuid and --regid values passed to setpriv in SetUp, since the ownership check
// there compares the owner of /proc/PID against it.
constexpr uid_t kOtherUser = 65534;

// Expected status output when no recording of ours is found; the test appends a line feed before
// comparing.
constexpr char kIdleLine[] =
    R"({"text":"", "tooltip":"No recording in progress", "class":"not-recording", "alt":"not-recording"})";

// The process search lists every user's processes; only our own are ours to stop
// or to report.
class OtherUsersRecorder : public capture_test::CaptureFixture {
 protected:
  void SetUp() override {
    CaptureFixture::SetUp();
    if (!blackbox::mayActAsAnyUser()) GTEST_SKIP() << "starting another user's process needs root";
    // A copy of sleep called wf-recorder, which the other user may run.
    fs::permissions(root, fs::perms::owner_all | fs::perms::others_exec);
    std::string program = root + "/other/wf-recorder";
    fs::create_directories(root + "/other");
    fs::permissions(root + "/other", fs::perms::owner_all | fs::perms::others_exec);
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all | fs::perms::others_exec);
    // The child takes the other user's ids and drops its groups before exec; a failed exec ends it
    // with 127, so the comm check below times out and SetUp fails.
    other = fork();
    if (other == 0) {
      execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
            program.c_str(), "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Polls until exec has replaced the forked test binary's name with the copy's name.
    ASSERT_TRUE(blackbox::eventually([&] {
      return blackbox::readFile("/proc/" + std::to_string(other) + "/comm") == "wf-recorder\n";
    }));
    struct stat owner {};
    // /proc/PID is owned by the process's user, which proves the id switch took effect.
    ASSERT_EQ(stat(("/proc/" + std::to_string(other)).c_str(), &owner), 0);
    ASSERT_EQ(owner.st_uid, kOtherUser);
  }

  void TearDown() override {
    // other stays -1 when SetUp skipped before forking; otherwise SIGKILL and waitpid leave no
    // process or zombie behind.
    if (other > 0) {
      kill(other, SIGKILL);
      waitpid(other, nullptr, 0);
    }
    CaptureFixture::TearDown();
  }

  /// True while the other user's recorder has neither ended nor been stopped.
  bool otherStillRecording() const {
    std::string stat = blackbox::readFile("/proc/" + std::to_string(other) + "/stat");
    // The state field follows the closing parenthesis of the name: S or R means still running,
    // while a killed but unreaped process shows Z.
    return stat.find(") S ") != std::string::npos || stat.find(") R ") != std::string::npos;
  }

  pid_t other = -1;
};

TEST_F(OtherUsersRecorder, IsIgnoredByTheToggle) {
  installRecorderTools();
  realTool("pgrep");
  runReelkeep();
  EXPECT_THAT(runMessages(), Contains(MatchesRegex("Recording started with PID [0-9]+")));
  EXPECT_THAT(runMessages(), testing::Not(Contains("NOTIFY: Stopping recording...")));
  EXPECT_TRUE(otherStillRecording());
}

TEST_F(OtherUsersRecorder, IsIgnoredByStatusMode) {
  realTool("pgrep");
  realTool("ps");
  blackbox::RunResult result = runReelkeep({"--status"});
  EXPECT_EQ(result.out, std::string(kIdleLine) + "\n");
}

}  // namespace
