// Launchers hand their children odd signal state: status bars and window managers
// that ignore SIGCHLD, nohup-style launchers that ignore SIGHUP, and some that
// block signals. A run must behave as if started from a clean shell.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <filesystem>

#include "build_config.h"
#include "capture/capture_fixture.h"
#include "status/lines.h"

namespace fs = std::filesystem;
using testing::Contains;
using testing::HasSubstr;

namespace {

class InheritedState : public capture_test::CaptureFixture {};

TEST_F(InheritedState, IgnoredChildSignalStillLetsTheRunWaitForItsTools) {
  installRecorderTools(/*audioExit=*/0);
  launcherIgnores = {SIGCHLD};
  launcherBlocks = {SIGINT, SIGCHLD};

  ASSERT_EQ(runReelkeep().exitStatus, 0);
  EXPECT_THAT(runMessages(), Contains("Include audio: true"));
  EXPECT_THAT(runMessages(), Contains("Selected geometry: 10,20 300x200"));
  ASSERT_TRUE(blackbox::eventually([&] { return !callsTo("wf-recorder").empty(); }));
  EXPECT_EQ(callsTo("wf-recorder")[0].args.back(), "-a");

  blackbox::RunResult status = runReelkeep({"--status"});
  EXPECT_THAT(status.out, HasSubstr(R"("class":"recording")"));

  // The recorder got a clean signal state too: the stop run's interrupt ends it.
  ASSERT_EQ(runReelkeep().exitStatus, 0);
  EXPECT_EQ(signals(), "int\n");
}

// Accepts connections into its backlog and never answers: an upload to it waits.
class SilentListener {
 public:
  SilentListener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(fd, 8), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd); }
  int fd;
  int port = 0;
};

TEST_F(InheritedState, IgnoredHangupStillLetsTheProgressDialogCancelAnUpload) {
  installUsualTools();
  fs::create_directories(saveDir());
  blackbox::writeFile(saveDir() + "/recording_2026-01-01_00-00-00.mp4", "frames");
  // The lock file names a live recorder, so the run goes the stop path.
  fakeRecorder("wf-recorder");
  pid_t recorder = startFake("wf-recorder");
  blackbox::writeFile(blackbox::kLockPath, std::to_string(recorder));
  // The progress dialog's cancel button hangs up its parent (yad --auto-kill).
  fakeTool("yad",
           "case \"$1\" in\n"
           "  --entry) echo clip ;;\n"
           "  --list) echo 'Upload to " + std::string(build_config::kUploadHost) + "|' ;;\n"
           "  --progress) read first; kill -HUP $PPID ;;\n"
           "esac");
  SilentListener service;
  launcherIgnores = {SIGHUP};

  blackbox::RunResult result =
      runReelkeep({}, {{"HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(service.port)}});

  EXPECT_EQ(result.killedBy, SIGHUP);
  EXPECT_TRUE(fs::exists(saveDir() + "/clip.mp4"));
}

}  // namespace
