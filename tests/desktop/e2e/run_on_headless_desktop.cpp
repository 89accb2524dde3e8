// `make run` where there is no desktop session: brings up the headless desktop of
// the end-to-end tests and makes one real toggle pair in it, answering the dialogs
// as a person would, then says where the recording, the activity log and the
// screenshots are. Runs under in-session (a private process table).
//
// Usage: reelkeep_desktop_run DIR

#include <filesystem>
#include <iostream>
#include <sstream>

#include "desktop.h"
#include "person.h"
#include "process.h"
#include "session.h"
#include "text.h"

namespace fs = std::filesystem;

namespace {

// The area as x, y, width and height: dragArea makes this a drag from 100,50 to 739,409.
constexpr e2e::Rect kArea{100, 50, 640, 360};
constexpr char kName[] = "reelkeep-demo";
// Also printed, as a whole number, in the second run's message.
constexpr double kRecordSeconds = 3;

void say(const std::string& line) { std::cout << "make run: " << line << std::endl; }

// Waits up to 60 s; a run still going after that, or one ending with a nonzero status, becomes an
// error.
Expected<void> awaitExit(pid_t run) {
  Expected<int> exit = e2e::reelkeepExit(run, 60);
  if (!exit) return std::unexpected(exit.error());
  if (*exit != 0) return fail(text::concat("reelkeep exited with status ", std::to_string(*exit)));
  return {};
}

// With no recording running, a run answers audio Yes and drags the area, and must exit 0 before
// the started notification is awaited. That wait's result is not checked; the screenshot is taken
// either way.
Expected<void> startRecording(e2e::Session& session) {
  say("first run: audio Yes, drag out an area");
  Expected<pid_t> run = e2e::startReelkeep(session);
  if (!run) return std::unexpected(run.error());
  if (Expected<void> done = e2e::answerQuestion(session, "Audio Selection", true, "audio-question");
      !done)
    return done;
  if (Expected<void> done = e2e::dragArea(session, kArea, "area"); !done) return done;
  if (Expected<void> done = awaitExit(*run); !done) return done;
  e2e::waitForNotification(session, "Recording started. Press Ctrl+C to stop.", 5);
  e2e::screenshot(session, "recording");
  return {};
}

// The run while recording stops it, names it kName, and picks row 3 of the action list (counted
// from 0), then awaits the notification with the saved path.
Expected<void> stopRecording(e2e::Session& session) {
  say(text::concat("second run after ", std::to_string(static_cast<int>(kRecordSeconds)),
                   " s: name it \"", kName, "\", choose Do Nothing"));
  Expected<pid_t> run = e2e::startReelkeep(session);
  if (!run) return std::unexpected(run.error());
  if (Expected<void> done = e2e::typeIntoEntry(session, "Save Recording", kName, "name-entry");
      !done)
    return done;
  if (Expected<void> done = e2e::chooseRow(session, "Recording Saved", 3, "actions"); !done)
    return done;
  if (Expected<void> done = awaitExit(*run); !done) return done;
  e2e::waitForNotification(
      session, "Recording saved to " + session.home + "/Videos/Recordings/" + kName + ".mp4", 5);
  e2e::screenshot(session, "saved");
  return {};
}

constexpr char kLogPath[] = "/tmp/reelkeep.log";

// Prints the video's size and length, with the seconds cut to four characters, so 3.041667 shows
// as "3.04". Only log lines after logStart are shown; min keeps substr from throwing on a log that
// shrank or was removed.
void report(const e2e::Session& session, std::size_t logStart) {
  std::string recording = session.home + "/Videos/Recordings/" + kName + ".mp4";
  e2e::Video video = e2e::probeVideo(recording);
  std::string what =
      video.readable ? text::concat(std::to_string(video.width), "x", std::to_string(video.height),
                                    ", ", std::to_string(video.seconds).substr(0, 4), " s",
                                    video.hasAudio ? ", with an audio track" : ", video only")
                     : "not readable by ffprobe";
  std::cout << "\n  recording:    " << recording << " (" << what << ")\n"
            << "  activity log: " << kLogPath << "\n"
            << "  screenshots:  " << session.screenshots << "/\n"
            << "  desktop logs: " << session.logs << "/\n"
            << "\nThis run's activity log entries:\n";
  std::string entries = e2e::readFile(kLogPath);
  std::istringstream lines(entries.substr(std::min(logStart, entries.size())));
  for (std::string line; std::getline(lines, line);) std::cout << "  " << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: reelkeep_desktop_run DIR\n";
    return 2;
  }
  say("no desktop session here (WAYLAND_DISPLAY is unset): starting a headless one");
  // Measured before the session starts, so report prints only this run's entries; a missing log
  // counts as 0 bytes.
  std::size_t logStart = e2e::readFile(kLogPath).size();
  Expected<e2e::Session> up = e2e::startSession({fs::absolute(argv[1]).string(), true, ""});
  if (!up) {
    std::cerr << "make run: " << up.error().message << "\n";
    return 1;
  }
  e2e::Session session = std::move(*up);
  // The sleep and the stopping run happen only when the first run succeeded.
  Expected<void> done = startRecording(session);
  if (done) {
    e2e::sleepFor(kRecordSeconds);
    done = stopRecording(session);
  }
  // The session is stopped on both paths before any error is printed or the report reads its
  // files.
  e2e::stopSession(session);
  if (!done) {
    std::cerr << "make run: " << done.error().message << " (desktop logs: " << session.logs
              << ")\n";
    return 1;
  }
  report(session, logStart);
  return 0;
}
