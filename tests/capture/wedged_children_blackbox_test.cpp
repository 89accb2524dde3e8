#include <thread>

#include "capture/capture_fixture.h"

using blackbox::kLockPath;
using testing::Contains;

namespace {

// Far past any time limit, and still ending by itself should a run wait for it.
constexpr char kWedged[] = "i=0; while [ $i -lt 400 ]; do /bin/sleep 0.05; i=$((i+1)); done";

class WedgedChildren : public capture_test::CaptureFixture {};

// A wedged notification daemon or process search must not hold back the stop: the
// recorder is interrupted soon after the press, and the run ends.
TEST_F(WedgedChildren, StopPressStillInterruptsTheRecorderSoon) {
  struct Case {
    std::string tool;
    double seconds;  // the tool's time limit, and a second to spare
    std::string logged;
  } cases[] = {
      {"notify-send", 4, "Failed to send notification: notify-send did not finish within 3 s"},
      {"pgrep", 6, "NOTIFY: Stopping recording..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    installRecorderTools();
    fakeTool(c.tool, kWedged);
    std::remove((root + "/signals").c_str());
    std::remove(blackbox::kLogPath);
    pid_t recorder = startFake("wf-recorder");
    blackbox::writeFile(kLockPath, std::to_string(recorder));

    std::thread press([&] { runReelkeep(); });
    EXPECT_TRUE(blackbox::eventually([&] { return signals() == "int\n"; }, c.seconds));
    press.join();
    EXPECT_THAT(runMessages(), Contains(c.logged));
  }
}

}  // namespace
