/*
 * Tests the desktop notification helpers: which icon iconFor picks from a message's text, how
 * cutForDisplay limits text to 1024 bytes on UTF-8 character boundaries, and which arguments
 * notify passes to notify-send, captured by putting a script of that name alone on PATH.
 */
#include "desktop/notify.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A saved file named recording_started still gets the start icon, "Upload failed" splits by what
// follows, and unknown or empty messages fall back to camera-video.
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

// Traced: 1025 bytes keep 1021 plus the 3-byte ellipsis, 1024 in all; a euro sign spanning bytes
// 1020-1022 is dropped whole, leaving 1020 plus the ellipsis, 1023 bytes.
TEST(CutForDisplay, KeepsAtMost1024BytesEndingAtACharacterBoundary) {
  const std::string ellipsis = "\xe2\x80\xa6";
  const std::string euro = "\xe2\x82\xac";  // three bytes
  const std::string a1021(1021, 'a');
  struct Case {
    const char* name;
    std::string text, shown;
  } cases[] = {
      {"short", "Upload failed: exit status 1", "Upload failed: exit status 1"},
      {"exactly 1024 bytes", std::string(1024, 'a'), std::string(1024, 'a')},
      {"1024 bytes, multi-byte at the end", std::string(1021, 'a') + euro,
       std::string(1021, 'a') + euro},
      {"one byte more", std::string(1025, 'a'), a1021 + ellipsis},
      {"character ending at the cut", std::string(1018, 'a') + euro + "bbbb",
       std::string(1018, 'a') + euro + ellipsis},
      {"character across the cut", std::string(1020, 'a') + euro + "bbbb",
       std::string(1020, 'a') + ellipsis},
      {"four-byte character across the cut", a1021.substr(2) + "\xf0\x9f\x93\xbc" + "bbbb",
       a1021.substr(2) + ellipsis},
      {"no UTF-8 at all", std::string(1100, '\x80'), std::string(1018, '\x80') + ellipsis},
  };
  for (const Case& c : cases) {
    std::string shown = desktop::cutForDisplay(c.text);
    EXPECT_EQ(shown, c.shown) << c.name;
    // Checked on every case, so each also proves the size bound.
    EXPECT_LE(shown.size(), 1024u) << c.name;
  }
}

}  // namespace

namespace {

// notify-send replaced by a script that writes its arguments, one per line.
TEST(Notify, SendsSummaryMessageIconAndUrgency) {
  std::string dir = testing::TempDir() + "reelkeep-notify";
  std::filesystem::create_directories(dir);
  std::string args = dir + "/args";
  // The script writes each argument on its own line into args, overwriting it on each call so
  // every case reads only its own call.
  std::ofstream(dir + "/notify-send") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << args << "\n";
  std::filesystem::permissions(dir + "/notify-send", std::filesystem::perms::owner_all);
  std::string savedPath = std::getenv("PATH");
  // PATH holds only the script's directory, so notify can reach no other notify-send.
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
