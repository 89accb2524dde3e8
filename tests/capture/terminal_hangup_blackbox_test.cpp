#include <filesystem>
#include <fstream>

#include "capture/capture_fixture.h"

namespace fs = std::filesystem;
using blackbox::readFile;

namespace {

// Started from a terminal whose command is the tool (a launcher entry with
// Terminal=true, `foot -e reelkeep`): the terminal goes away as the run exits.
class ClosingTerminal : public capture_test::CaptureFixture {
 protected:
  void SetUp() override {
    CaptureFixture::SetUp();
    std::string wrapper = root + "/in-terminal";
    blackbox::writeFile(wrapper, "#!/bin/sh\nexec /usr/bin/script -qec \"exec $*\" /dev/null\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    launcher = {wrapper};
  }

  /// The first fake still running whose arguments contain `marker`.
  pid_t fakeRunningWith(const std::string& marker) const {
    for (pid_t pid : fakePids()) {
      std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
      if (cmdline.find(marker) != std::string::npos) return pid;
    }
    return 0;
  }

  // The sixth and fifth fields of /proc/PID/stat: session and process group.
  static std::pair<pid_t, pid_t> sessionAndGroup(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field, group, session;
    for (int i = 0; i < 4; ++i) stat >> field;
    stat >> group >> session;
    return {static_cast<pid_t>(std::stoi(session)), static_cast<pid_t>(std::stoi(group))};
  }
};

TEST_F(ClosingTerminal, RecorderTrayIconAndOpenerOutliveIt) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) on this machine";
  installRecorderTools();
  fakeTool("yad",
           "case \"$1\" in\n"
           "  --notification) while :; do /bin/sleep 0.05; done ;;\n"
           "  --entry) echo demo; exit 0 ;;\n"
           "  --list) echo 'Open Recording'; exit 0 ;;\n"
           "esac\n"
           "exit 1");
  fakeTool("xdg-open", "while :; do /bin/sleep 0.05; done");

  runReelkeep();
  std::string id = readFile(blackbox::kLockPath);
  ASSERT_FALSE(id.empty()) << "no recording started";
  pid_t recorder = std::stoi(id);
  ASSERT_TRUE(blackbox::eventually([&] { return fakeRunningWith("--notification") != 0; }));
  pid_t tray = fakeRunningWith("--notification");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // for a hang-up to land
  EXPECT_TRUE(alive(recorder));
  EXPECT_TRUE(alive(tray));
  for (pid_t child : {recorder, tray}) {
    EXPECT_EQ(sessionAndGroup(child), std::make_pair(child, child));
  }
  EXPECT_EQ(signals(), "");

  blackbox::writeFile(saveDir() + "/recording_2024-01-01_00-00-00.mp4", "video");
  runReelkeep();
  EXPECT_EQ(signals(), "int\n");  // stopped by the run, not by the terminal
  ASSERT_TRUE(blackbox::eventually([&] { return fakeRunningWith("/demo.mp4") != 0; }))
      << testing::PrintToString(runMessages());
  pid_t opener = fakeRunningWith("/demo.mp4");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(alive(opener));
  EXPECT_EQ(sessionAndGroup(opener), std::make_pair(opener, opener));
}

}  // namespace
