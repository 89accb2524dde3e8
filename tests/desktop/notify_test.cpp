#include "desktop/notify.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(IconRule, FirstMatchingRowInOrderDecides) {
  struct Case {
    std::string message, icon;
  } cases[] = {
      {"Recording started. Press Ctrl+C to stop.", "media-record"},
      {"Recording saved to /v/recording_started.mp4", "media-record"},
      {"Recording saved to /v/a.mp4", "media-playback-stop"},
      {"Process stopped", "media-playback-stop"},
      {"Recording cancelled: No area selected", "dialog-error"},
      {"Upload failed: exit status 1", "dialog-error"},
      {"Upload failed: saved nothing", "media-playback-stop"},
      {"Upload successful! URL: https://x/upload/1", "network-transmit"},
      {"Failed to start recording: exec: \"wf-recorder\": permission denied", "camera-video"},
      {"Stopping recording...", "camera-video"},
      {"Uploading to 0x0.st...", "camera-video"},
      {"FAILED STARTED", "camera-video"},
      {"", "camera-video"},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop::iconFor(c.message), c.icon) << c.message;
}

}  // namespace

namespace {

// notify-send replaced by a script that writes its arguments, one per line.
TEST(Notify, SendsSummaryMessageIconAndUrgency) {
  std::string dir = testing::TempDir() + "reelkeep-notify";
  std::filesystem::create_directories(dir);
  std::string args = dir + "/args";
  std::ofstream(dir + "/notify-send") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << args << "\n";
  std::filesystem::permissions(dir + "/notify-send", std::filesystem::perms::owner_all);
  std::string savedPath = std::getenv("PATH");
  setenv("PATH", dir.c_str(), 1);

  struct Case {
    std::string urgency, sent;
  } cases[] = {{"", "normal"}, {"low", "low"}, {"critical", "critical"}, {"odd", "odd"}};
  for (const Case& c : cases) {
    desktop::notify("Recording started. Press Ctrl+C to stop.", c.urgency);
    std::ifstream in(args);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "Screen Recorder\nRecording started. Press Ctrl+C to stop.\n-i\n"
                         "media-record\n-u\n" + c.sent + "\n");
  }
  setenv("PATH", savedPath.c_str(), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
