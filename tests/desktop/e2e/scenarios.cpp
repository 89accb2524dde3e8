// reelkeep on a real headless desktop: every assertion is about what the real
// programs saw or made (the recorder's file, the compositor's windows, the session
// bus, the clipboard, the opener, the upload service).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "desktop.h"
#include "person.h"
#include "process.h"
#include "session.h"
#include "capture/procfs.h"
#include "text.h"
#include "upload/fake_service.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace e2e {

// Printed in failure messages as summary, body, icon and urgency.
void PrintTo(const Notification& n, std::ostream* out) {
  *out << "{" << n.summary << " | " << n.body << " | " << n.icon << " | " << n.urgency << "}";
}

bool operator==(const Notification& a, const Notification& b) {
  return a.summary == b.summary && a.body == b.body && a.icon == b.icon && a.urgency == b.urgency;
}

namespace {

constexpr char kLogPath[] = "/tmp/reelkeep.log";
constexpr char kLockPath[] = "/tmp/reelkeep.lock";
constexpr Rect kArea{100, 50, 320, 240};
constexpr char kAreaText[] = "100,50 320x240";
constexpr double kRunSeconds = 60;  // the longest a run may take once its dialogs are answered

using Clock = std::chrono::steady_clock;

// Seconds since the boot-time clock read `ticks` (a /proc/PID/stat start time).
double bootSecondsSince(std::int64_t ticks) {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 -
         static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Notification shown(const std::string& body, const std::string& icon, const std::string& urgency) {
  return {"notify-send", "Screen Recorder", body, icon, urgency};
}

// True when `text` is `shape` with a decimal digit wherever the shape has "#".
bool hasShape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == '#' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

std::vector<std::string> recordingsIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Desktop : public ::testing::Test {
 protected:
  void bringUp(bool sound = false) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ignored;
    fs::remove(kLogPath, ignored);
    fs::remove(kLockPath, ignored);
    Clock::time_point start = Clock::now();
    // /tmp is private: HOME can have a short path, as it has on a real desktop (it
    // shows in the dialogs); the session's logs and screenshots stay in the build tree.
    std::string home = "/tmp/home";
    Expected<Session> up = startSession({std::string(E2E_BINARY_DIR) + "/" + name, sound, home});
    ASSERT_TRUE(up) << up.error().message;
    session = std::move(*up);
    std::cout << "desktop up in " << secondsSince(start) << " s\n";
  }

  void TearDown() override {
    if (HasFailure() && !session.dir.empty()) describeForFailure();
    stopSession(session);
  }

  void describeForFailure() {
    std::cout << "--- activity log\n" << readFile(kLogPath) << "--- notifications\n";
    for (const Notification& n : notifications(session)) {
      PrintTo(n, &std::cout);
      std::cout << "\n";
    }
    std::cout << "--- session files are in " << session.dir << "\n";
  }

  std::string saveDir() const { return session.home + "/Videos/Recordings"; }

  std::vector<std::string> logMessages() const {
    std::vector<std::string> messages;
    std::istringstream lines(readFile(kLogPath));
    for (std::string line; std::getline(lines, line);) {
      if (line.size() > 20) messages.push_back(line.substr(20));  // "YYYY/MM/DD hh:mm:ss "
    }
    return messages;
  }

  bool logHas(const std::string& message) const {
    std::vector<std::string> messages = logMessages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  /// The single running recorder, once there is one.
  pid_t recorder() {
    std::vector<pid_t> found;
    eventually([&] { return (found = processesNamed("wf-recorder")).size() == 1; }, 10);
    return found.size() == 1 ? found[0] : 0;
  }

  bool recorderGone(double seconds) {
    return eventually([] { return processesNamed("wf-recorder").empty(); }, seconds);
  }

  /// The tray icon the start run left behind: the dialog tool in notification mode.
  std::vector<std::string> trayIndicator() {
    for (pid_t pid : processesNamed("yad")) {
      std::vector<std::string> argv = commandLineOf(pid);
      if (argv.size() > 1 && argv[1] == "--notification") return argv;
    }
    return {};
  }

  /// A start run answered with `audio` and the area, ended by its own exit.
  void startRecording(bool audio, const std::vector<std::string>& env = {}, bool onX = false,
                      bool shots = false) {
    Expected<pid_t> run = startReelkeep(session, {}, env);
    ASSERT_TRUE(run) << run.error().message;
    // Started as a key binding's background job, with SIGINT ignored; the run
    // resets that at once, so only the recorder's state below can be checked.
    Expected<void> answered =
        onX ? answerXQuestion("Audio Selection", audio)
            : answerQuestion(session, "Audio Selection", audio, shots ? "audio-question" : "");
    ASSERT_TRUE(answered) << answered.error().message;
    Expected<void> dragged = dragArea(session, kArea, shots ? "area" : "");
    ASSERT_TRUE(dragged) << dragged.error().message;
    recordingSince = Clock::now();
    Expected<int> exit = reelkeepExit(*run, kRunSeconds);
    ASSERT_TRUE(exit) << exit.error().message;
    EXPECT_EQ(*exit, 0);
  }

  /// Installs a video player for the opener to find: it notes the paths it is given.
  std::string installPlayer() {
    std::string player = session.home + "/bin/player";
    std::string opened = session.home + "/opened";
    fs::create_directories(session.home + "/bin");
    fs::create_directories(session.home + "/.local/share/applications");
    writeFile(player, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened + "'\n");
    fs::permissions(player, fs::perms::owner_all);
    writeFile(session.home + "/.local/share/applications/e2e-player.desktop",
              "[Desktop Entry]\nType=Application\nName=Player\nExec=" + player +
                  " %f\nMimeType=video/mp4;\nNoDisplay=true\n");
    writeFile(session.home + "/.config/mimeapps.list",
              "[Default Applications]\nvideo/mp4=e2e-player.desktop\n");
    return opened;
  }

  /// A PATH with every program of this one but `left out`, as on a machine without it.
  std::string pathWithout(const std::string& leftOut) {
    std::string dir = session.dir + "/path-without-" + leftOut;
    fs::create_directories(dir);
    for (std::string_view entry : text::split(getenv("PATH"), ':')) {
      std::error_code ignored;
      for (const auto& program : fs::directory_iterator(entry, ignored)) {
        std::string name = program.path().filename().string();
        if (name != leftOut) fs::create_symlink(program.path(), dir + "/" + name, ignored);
      }
    }
    return dir;
  }

  /// A local stand-in for the file-drop service that answers every upload with `url`.
  uploadtest::Service startUploadService(const std::string& url) {
    std::string dir = session.dir + "/service";
    fs::create_directories(dir);
    uploadtest::makeCertificates(dir);
    return uploadtest::startService(dir, {{200, url + "\n"}});
  }

  Session session;
  Clock::time_point recordingSince;
};

TEST_F(Desktop, FullToggleRecordsNamesUploadsAndOpens) {
  ASSERT_NO_FATAL_FAILURE(bringUp());
  std::string opened = installPlayer();
  const std::string url = "https://0x0.st/Xy9.mp4";
  uploadtest::Service service = startUploadService(url);
  ASSERT_FALSE(HasFatalFailure());

  ASSERT_NO_FATAL_FAILURE(startRecording(true, {}, false, true));
  // What the recorder was started with, and what the lock file and tray icon name.
  pid_t pid = recorder();
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(ignoresSignal(pid, SIGINT)) << "the recorder inherited SIGINT ignored from the run";
  std::vector<std::string> argv = commandLineOf(pid);
  ASSERT_EQ(argv.size(), 6u);
  EXPECT_THAT(argv, ElementsAre("wf-recorder", "-f", argv[2], "-g", kAreaText, "-a"));
  std::string firstName = fs::path(argv[2]).filename().string();
  EXPECT_EQ(fs::path(argv[2]).parent_path(), fs::path(saveDir()));
  EXPECT_TRUE(hasShape(firstName, "recording_####-##-##_##-##-##.mp4")) << firstName;
  EXPECT_EQ(readFile(kLockPath), std::to_string(pid));
  // The recorder's own start, as the video's length must be measured: not the
  // moment the area was dragged, which a busy machine puts well before it.
  Expected<std::int64_t> recorderStart =
      capture::startTicks(readFile("/proc/" + std::to_string(pid) + "/stat"));
  ASSERT_TRUE(recorderStart) << recorderStart.error().message;
  EXPECT_THAT(trayIndicator(), ElementsAre("yad", "--notification", "--image=media-record",
                                           "--text=Recording in progress. Click to stop.",
                                           "--command=kill -INT " + std::to_string(pid)));
  ASSERT_TRUE(waitForNotification(session, "Recording started. Press Ctrl+C to stop.", 5));
  screenshot(session, "notification", Rect{950, 0, 330, 170});

  sleepFor(1.2);
  std::string status = statusLine();
  EXPECT_TRUE(hasShape(status, R"({"text":" REC 00:0#", "tooltip":"Recording in progress - )"
                               R"(Click to stop", "class":"recording", "alt":"recording"})"))
      << status;
  EXPECT_EQ(status.find(" REC 00:00"), std::string::npos) << "over a second has passed";
  sleepFor(std::max(0.0, 3.0 - secondsSince(recordingSince)));

  Expected<pid_t> stopRun = startReelkeep(
      session, {}, {"HTTPS_PROXY=" + service.proxyUrl, "SSL_CERT_FILE=" + service.caFile});
  ASSERT_TRUE(stopRun);
  ASSERT_TRUE(recorderGone(6)) << "the recorder ignored the stop run's SIGINT";
  double recorded = bootSecondsSince(*recorderStart);
  Expected<void> named = typeIntoEntry(session, "Save Recording", "team demo", "name-entry");
  ASSERT_TRUE(named) << named.error().message;
  Expected<void> chosen =
      chooseRow(session, "Recording Saved", 2, "actions");  // "Both Open and Upload"
  ASSERT_TRUE(chosen) << chosen.error().message;
  Expected<int> exit = reelkeepExit(*stopRun, kRunSeconds);
  ASSERT_TRUE(exit) << exit.error().message;
  EXPECT_EQ(*exit, 0);
  uploadtest::stopService(service);

  const std::string saved = saveDir() + "/team demo.mp4";
  EXPECT_THAT(recordingsIn(saveDir()), ElementsAre("team demo.mp4"));
  Video video = probeVideo(saved);
  EXPECT_TRUE(video.readable) << "the recording was not finished properly";
  EXPECT_EQ(video.width, 320);
  EXPECT_EQ(video.height, 240);
  std::cout << "recorded for " << recorded << " s, the video lasts " << video.seconds << " s\n";
  // The video can't outlast the recorder; it starts once the encoder is up, which
  // takes a few hundred milliseconds, and has taken 1.5 s on a busy machine.
  EXPECT_LE(video.seconds, recorded + 0.15);
  EXPECT_GE(video.seconds, recorded - 2.0);
  EXPECT_FALSE(video.hasAudio) << "without a sound server the recorder records video only";

  std::vector<uploadtest::Request> posted = uploadtest::requests(service);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].method, "POST");
  EXPECT_THAT(posted[0].body, HasSubstr("filename=\"team demo.mp4\""));
  EXPECT_THAT(posted[0].body, HasSubstr(readFile(saved)));
  EXPECT_EQ(waylandClipboard(), url);
  EXPECT_TRUE(eventually([&] { return readFile(opened) == saved + "\n"; }, 10)) << readFile(opened);

  EXPECT_THAT(
      notifications(session),
      ElementsAre(shown("Select area to record", "camera-video", "low"),
                  shown("Recording started. Press Ctrl+C to stop.", "media-record", "normal"),
                  shown("Stopping recording...", "camera-video", "normal"),
                  shown("Uploading to 0x0.st...", "camera-video", "normal"),
                  shown("Upload successful! URL copied to clipboard.", "camera-video", "normal"),
                  shown("Recording saved to " + saved, "media-playback-stop", "normal")));
  EXPECT_FALSE(fs::exists(kLockPath));
  EXPECT_TRUE(waitForWindowGone("Uploading Recording", 5)) << "the progress dialog stayed open";
  EXPECT_TRUE(logHas("Process " + std::to_string(pid) + " terminated"));
  EXPECT_TRUE(logHas("Upload successful: " + url));
}

TEST_F(Desktop, WithoutWlCopyTheUrlGoesToTheXClipboardAndIsShown) {
  ASSERT_NO_FATAL_FAILURE(bringUp());
  const std::string url = "https://0x0.st/Ab7.mp4";
  uploadtest::Service service = startUploadService(url);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(startRecording(false));
  sleepFor(std::max(0.0, 1.0 - secondsSince(recordingSince)));

  Expected<pid_t> stopRun =
      startReelkeep(session, {},
                    {"PATH=" + pathWithout("wl-copy"), "HTTPS_PROXY=" + service.proxyUrl,
                     "SSL_CERT_FILE=" + service.caFile});
  ASSERT_TRUE(stopRun);
  Expected<void> kept = typeIntoEntry(session, "Save Recording", "");
  ASSERT_TRUE(kept) << kept.error().message;
  Expected<void> chosen = chooseRow(session, "Recording Saved", 1);  // "Upload to 0x0.st"
  ASSERT_TRUE(chosen) << chosen.error().message;
  // The URL dialog holds the run: the success notification only follows its OK.
  ASSERT_TRUE(waitForFocusedWindow("Upload Successful", 20)) << "no URL dialog";
  EXPECT_EQ(xClipboard(), url);
  for (const Notification& n : notifications(session))
    EXPECT_THAT(n.body, Not(HasSubstr("successful")));
  Expected<void> closed = clickOnlyButton(session, "Upload Successful", "url-dialog");
  ASSERT_TRUE(closed) << closed.error().message;
  Expected<int> exit = reelkeepExit(*stopRun, kRunSeconds);
  ASSERT_TRUE(exit) << exit.error().message;
  EXPECT_EQ(*exit, 0);
  uploadtest::stopService(service);

  std::vector<Notification> shownNow = notifications(session);
  ASSERT_GE(shownNow.size(), 2u);
  EXPECT_EQ(shownNow[shownNow.size() - 2],
            shown("Upload successful! URL copied to clipboard.", "camera-video", "normal"));
  EXPECT_EQ(shownNow.back().body.rfind("Recording saved to ", 0), 0u);
}

TEST_F(Desktop, TrayIconStopsTheRecordingAndTheNextRunClearsTheStaleLock) {
  ASSERT_NO_FATAL_FAILURE(bringUp());
  // The tray icon only shows on an X server; the dialogs go there with it.
  const std::vector<std::string> onX = {"GDK_BACKEND=x11"};
  ASSERT_NO_FATAL_FAILURE(startRecording(false, onX, true));
  pid_t pid = recorder();
  ASSERT_GT(pid, 0);
  Expected<void> pointed = pointAtTrayIcon();
  ASSERT_TRUE(pointed) << pointed.error().message;
  sleepFor(std::max(1.0, 1.5 - secondsSince(recordingSince)));  // the tooltip takes a moment
  xScreenshot(session, "tray", Rect{340, 0, 300, 90});

  Expected<void> clicked = clickTrayIcon();
  ASSERT_TRUE(clicked) << clicked.error().message;
  ASSERT_TRUE(recorderGone(5)) << "a click on the tray icon did not stop the recorder";
  EXPECT_EQ(readFile(kLockPath), std::to_string(pid)) << "the click leaves the lock file behind";
  std::vector<std::string> files = recordingsIn(saveDir());
  ASSERT_EQ(files.size(), 1u);
  Video video = probeVideo(saveDir() + "/" + files[0]);
  EXPECT_TRUE(video.readable);
  EXPECT_EQ(video.width, 320);

  // The next run finds the lock stale, removes it and starts afresh: no stop path,
  // so the stopped recording is neither renamed nor offered.
  Expected<pid_t> next = startReelkeep(session, {}, onX);
  ASSERT_TRUE(next);
  Expected<void> answered = answerXQuestion("Audio Selection", false);
  ASSERT_TRUE(answered) << answered.error().message;
  Expected<void> cancelled = cancelArea(session);
  ASSERT_TRUE(cancelled) << cancelled.error().message;
  Expected<int> exit = reelkeepExit(*next, kRunSeconds);
  ASSERT_TRUE(exit) << exit.error().message;
  EXPECT_EQ(*exit, 0);
  EXPECT_TRUE(logHas("Removing stale lock file for PID " + std::to_string(pid)));
  EXPECT_FALSE(fs::exists(kLockPath));
  EXPECT_EQ(recordingsIn(saveDir()), files);
  for (const Notification& n : notifications(session)) EXPECT_NE(n.body, "Stopping recording...");
}

TEST_F(Desktop, CancelledAreaStartsNothing) {
  ASSERT_NO_FATAL_FAILURE(bringUp());
  Expected<pid_t> run = startReelkeep(session);
  ASSERT_TRUE(run);
  Expected<void> answered = answerQuestion(session, "Audio Selection", false);
  ASSERT_TRUE(answered) << answered.error().message;
  Expected<void> cancelled = cancelArea(session);
  ASSERT_TRUE(cancelled) << cancelled.error().message;
  Expected<int> exit = reelkeepExit(*run, kRunSeconds);
  ASSERT_TRUE(exit) << exit.error().message;
  EXPECT_EQ(*exit, 0);

  EXPECT_THAT(
      notifications(session),
      ElementsAre(shown("Select area to record", "camera-video", "low"),
                  shown("Recording cancelled: No area selected", "dialog-error", "critical")));
  EXPECT_TRUE(logHas("Include audio: false"));
  EXPECT_TRUE(logHas("Area selection failed: exit status 1"));
  EXPECT_TRUE(processesNamed("wf-recorder").empty());
  EXPECT_TRUE(trayIndicator().empty());
  EXPECT_FALSE(fs::exists(kLockPath));
  EXPECT_TRUE(recordingsIn(saveDir()).empty());
}

TEST_F(Desktop, SoundServerGivesTheRecordingAnAudioTrack) {
  ASSERT_NO_FATAL_FAILURE(bringUp(true));
  ASSERT_NO_FATAL_FAILURE(startRecording(true));
  pid_t pid = recorder();
  ASSERT_GT(pid, 0);
  std::string path = commandLineOf(pid).at(2);
  sleepFor(std::max(0.0, 1.5 - secondsSince(recordingSince)));

  // Dismissing both dialogs keeps the name and does nothing more.
  Expected<pid_t> stopRun = startReelkeep(session);
  ASSERT_TRUE(stopRun);
  Expected<void> kept = dismissDialog(session, "Save Recording");
  ASSERT_TRUE(kept) << kept.error().message;
  Expected<void> nothing = dismissDialog(session, "Recording Saved");
  ASSERT_TRUE(nothing) << nothing.error().message;
  Expected<int> exit = reelkeepExit(*stopRun, kRunSeconds);
  ASSERT_TRUE(exit) << exit.error().message;
  EXPECT_EQ(*exit, 0);

  Video video = probeVideo(path);
  EXPECT_TRUE(video.readable);
  EXPECT_TRUE(video.hasAudio);
  EXPECT_EQ(video.width, 320);
  std::vector<Notification> shownNow = notifications(session);
  ASSERT_FALSE(shownNow.empty());
  EXPECT_EQ(shownNow.back(), shown("Recording saved to " + path, "media-playback-stop", "normal"));
  std::vector<std::string> messages = logMessages();
  auto failed = [&](std::string_view dialog) {
    return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
      return m.starts_with(text::concat(dialog, " dialog failed: exit status "));
    });
  };
  EXPECT_TRUE(failed("Filename"));
  EXPECT_TRUE(failed("Action"));
}

}  // namespace
}  // namespace e2e
