/*
 * Drives the tool's start path end to end with fake tools and reads back what they recorded: the
 * order of tool calls, their arguments, the log messages, the lock file and the output file name.
 * The tests cover a full start with audio, which answers to the audio question add -a, failures
 * that must leave no lock, recorder or tray indicator, a lock path that is a symlink, a recorder
 * that dies at once, and name clashes. Table tests call reset() before each row, clearing the
 * lock, log and call record so that each row is judged on its own.
 */
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "capture/capture_fixture.h"

namespace fs = std::filesystem;
using blackbox::Call;
using blackbox::kLockPath;
using blackbox::readFile;
using blackbox::writeFile;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::MatchesRegex;

namespace {

// The yad arguments expected for the audio question; Yes exits 0 and No exits 1, which the rows of
// OnlyTheYesButtonAddsAudio mimic.
const std::vector<std::string> kAudioQuestion = {"--question",
                                                 "--title=Audio Selection",
                                                 "--text=Include audio in the recording?",
                                                 "--button=No:1",
                                                 "--button=Yes:0",
                                                 "--center",
                                                 "--window-icon=audio-input-microphone"};

// The argument list notify-send should get: the app name, the body, then the icon and urgency
// flags.
std::vector<std::string> notification(const std::string& text, const std::string& icon,
                                      const std::string& urgency) {
  return {"Screen Recorder", text, "-i", icon, "-u", urgency};
}

// Local time in the file name's stamp format; the stamp is fixed-width and zero-padded, so stamps
// compare in time order as plain strings.
std::string localStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  return stamp;
}

class StartPath : public capture_test::CaptureFixture {
 protected:
  std::vector<std::string> toolsCalled() const {
    std::vector<std::string> tools;
    for (const Call& call : calls()) tools.push_back(call.tool);
    return tools;
  }

  // Each row of a table starts from a clean slate.
  void reset() {
    // remove_all also clears a directory or symlink left at the lock path.
    fs::remove_all(kLockPath);
    fs::remove(blackbox::kLogPath);
    fs::remove(root + "/calls");
  }
};

TEST_F(StartPath, RecordingWithAudioStartsRecorderLockAndTrayIndicatorInOrder) {
  // Audio is answered yes, and slurp prints the geometry wrapped in spaces and a tab, which must
  // come out trimmed as 10,20 300x200.
  installRecorderTools(/*audioExit=*/0, "  10,20 300x200\t");
  // Stamps taken on both sides of the run bound the stamp found in the file name.
  std::string before = localStamp();
  EXPECT_EQ(runReelkeep().exitStatus, 0);
  std::string after = localStamp();

  std::string id = readFile(kLockPath);
  ASSERT_THAT(id, MatchesRegex("[1-9][0-9]*"));  // digits only, no line feed
  // The recorder and the tray indicator are started, not waited for: their own
  // records may come after the run has ended.
  EXPECT_TRUE(blackbox::eventually([&] { return readFile(root + "/recorders") == id + "\n"; }));
  EXPECT_THAT(runMessages(), ElementsAre("Include audio: true", "NOTIFY: Select area to record",
                                         "Selected geometry: 10,20 300x200",
                                         "NOTIFY: Recording started. Press Ctrl+C to stop.",
                                         "Recording started with PID " + id));

  // The picker runs only after its notification has gone out.
  EXPECT_TRUE(blackbox::eventually([&] {
    // yad is expected twice: once for the audio question and once for the tray indicator.
    return callsTo("yad").size() == 2 && callsTo("wf-recorder").size() == 1;
  }));
  // With the detached tools removed, the remaining calls must keep a fixed order: the process
  // search, a notification, the area picker, then a second notification.
  std::vector<std::string> waited = toolsCalled();
  std::erase(waited, "yad");
  std::erase(waited, "wf-recorder");
  EXPECT_THAT(waited, ElementsAre("pgrep", "notify-send", "slurp", "notify-send"));
  // Index 1 expects the audio question right after the process search.
  EXPECT_EQ(calls().at(1).args, kAudioQuestion);
  EXPECT_EQ(callsTo("yad")[1].args,
            (std::vector<std::string>{"--notification", "--image=media-record",
                                      "--text=Recording in progress. Click to stop.",
                                      "--command=kill -INT " + id}));
  std::vector<Call> notes = callsTo("notify-send");
  EXPECT_EQ(notes[0].args, notification("Select area to record", "camera-video", "low"));
  EXPECT_EQ(notes[1].args,
            notification("Recording started. Press Ctrl+C to stop.", "media-record", "normal"));

  std::vector<std::string> args = callsTo("wf-recorder").at(0).args;
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "-f");
  std::string name = fs::path(args[1]).filename();
  EXPECT_EQ(args[1], saveDir() + "/" + name);
  EXPECT_THAT(
      name, MatchesRegex("recording_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\\.mp4"));
  // "recording_" is ten characters long and the stamp nineteen, so this substring is exactly the
  // stamp.
  EXPECT_GE(name.substr(10, 19), before);
  EXPECT_LE(name.substr(10, 19), after);
  // -g with the trimmed geometry comes next, and -a comes last because audio was chosen.
  EXPECT_THAT(std::vector(args.begin() + 2, args.end()), ElementsAre("-g", "10,20 300x200", "-a"));

  // Both outlive the run.
  EXPECT_TRUE(alive(std::stoi(id)));
  // Of all the fakes, only the tray indicator is checked, found by --notification in its command
  // line.
  for (pid_t pid : fakePids()) {
    if (readFile("/proc/" + std::to_string(pid) + "/cmdline").find("--notification") !=
        std::string::npos) {
      EXPECT_TRUE(alive(pid));
    }
  }
}

TEST_F(StartPath, OnlyTheYesButtonAddsAudio) {
  installUsualTools();
  fakeTool("slurp", "echo 0,0 10x10");
  // pgrep exits 1 to report that no recorder is running, so every row takes the start path.
  fakeTool("pgrep", "exit 1");
  struct Row {
    const char* answer;
    std::string yad;
    bool audio;
  } rows[] = {
      {"Yes", "exit 0", true},
      {"No", "exit 1", false},
      {"closed with Escape", "exit 252", false},
      {"ended by a signal", "kill -TERM $$", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    reset();
    fakeTool("yad", row.yad);
    runReelkeep();
    // Only exit 0 counts as yes; No (1), Escape (252) and death by a signal all mean no audio.
    EXPECT_EQ(runMessages().at(0), std::string("Include audio: ") + (row.audio ? "true" : "false"));
    ASSERT_TRUE(blackbox::eventually([&] { return !callsTo("wf-recorder").empty(); }));
    std::vector<std::string> args = callsTo("wf-recorder").at(0).args;
    // Without audio the arguments are -f, the path, -g and the geometry: four of them, with the
    // geometry last.
    EXPECT_EQ(args.size(), row.audio ? 5u : 4u);
    EXPECT_EQ(args.back(), row.audio ? "-a" : "0,0 10x10");
  }
}

TEST_F(StartPath, FailuresAreAnnouncedAndLogged) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> messages;  ///< after "Include audio: false", "NOTIFY: Select area..."
    std::vector<std::string> lastNotification;
  };
  // Each of these paths replaces the fake recorder; the expected failure text includes its full
  // path.
  std::string badRecorder = binDir + "/wf-recorder";
  std::string cannotStart =
      "Failed to start recording: fork/exec " + badRecorder + ": exec format error";
  Row rows[] = {
      {"area cancelled",
       [&] { fakeTool("slurp", "exit 1"); },
       {"Area selection failed: exit status 1", "NOTIFY: Recording cancelled: No area selected"},
       notification("Recording cancelled: No area selected", "dialog-error", "critical")},
      {"area of white space only",
       [&] { fakeTool("slurp", "printf ' \\t\\n'"); },
       {"Selected geometry: ", "NOTIFY: Recording cancelled: No area selected"},
       notification("Recording cancelled: No area selected", "dialog-error", "critical")},
      {"recorder can't be started",
       [&] {
         // A text file with execute permission and no #! line; exec rejects it, giving "exec
         // format error".
         writeFile(badRecorder, "not a program\n");
         fs::permissions(badRecorder, fs::perms::owner_all);
       },
       {"Selected geometry: 10,20 300x200", "NOTIFY: " + cannotStart, cannotStart},
       notification(cannotStart, "camera-video", "critical")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    reset();
    installRecorderTools();
    // Runs after installRecorderTools so it overrides that fixture's default fake.
    row.arrange();

    // The run exits 0 even when the recording fails.
    EXPECT_EQ(runReelkeep().exitStatus, 0);

    std::vector<std::string> expected = {"Include audio: false", "NOTIFY: Select area to record"};
    expected.insert(expected.end(), row.messages.begin(), row.messages.end());
    EXPECT_THAT(runMessages(), ElementsAreArray(expected));
    EXPECT_EQ(callsTo("notify-send").back().args, row.lastNotification);
    // symlink_status makes a dangling symlink at the lock path count as present too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(kLockPath)));
    // On failure no recorder may have been called or left running, and no tray indicator either.
    EXPECT_FALSE(fakeIsRunning("wf-recorder", "-f"));
    EXPECT_TRUE(callsTo("wf-recorder").empty());
    EXPECT_FALSE(fakeIsRunning("yad", "--notification"));
  }
}

TEST_F(StartPath, RecorderIsKilledWhenTheLockFileCannotBeWritten) {
  installRecorderTools();
  writeFile(root + "/elsewhere", "precious");
  // The lock path is a symlink to a file whose contents must survive; the messages show that
  // opening it refuses to follow the link, both when reading and when creating the lock.
  fs::create_symlink(root + "/elsewhere", kLockPath);

  runReelkeep();

  std::string failure =
      "Failed to create lock file: open /tmp/reelkeep.lock: too many levels of symbolic links";
  EXPECT_THAT(runMessages(),
              ElementsAre("Error reading lock file: open /tmp/reelkeep.lock: too many levels of "
                          "symbolic links",
                          "Include audio: false", "NOTIFY: Select area to record",
                          "Selected geometry: 10,20 300x200", "NOTIFY: " + failure, failure));
  EXPECT_EQ(callsTo("notify-send").back().args, notification(failure, "camera-video", "critical"));
  // Killed at once, perhaps before its script got to note anything: judge by the
  // process table, where an unkilled recorder would stay.
  auto recorderAlive = [&] {
    // Every /proc entry is scanned, because a recorder killed this early may have died before its
    // script noted its id.
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
      std::string cmdline = readFile(entry.path().string() + "/cmdline");
      if (cmdline.find(binDir + "/wf-recorder") != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(blackbox::eventually([&] { return !recorderAlive(); }));
  EXPECT_EQ(signals(), "");  // killed outright, not interrupted
  EXPECT_FALSE(fakeIsRunning("yad", "--notification"));
  // The symlink's target keeps its contents.
  EXPECT_EQ(readFile(root + "/elsewhere"), "precious");
}

// Without a usable output, area or audio source the recorder gives up at once: that
// is no recording, and the next press must start one rather than stop one.
TEST_F(StartPath, RecorderThatEndsAtOnceIsNoRecording) {
  struct Case {
    std::string recorder;
    std::string how;
  } cases[] = {
      {"echo 'no output' >&2; exit 1", "exit status 1"},
      {"kill -KILL $$", "killed by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    reset();
    installRecorderTools();
    fakeTool("wf-recorder", c.recorder);
    runReelkeep();

    // How the recorder ended is appended in parentheses.
    std::string failure = "Failed to start recording: the recorder ended at once (" + c.how + ")";
    EXPECT_THAT(runMessages(), ElementsAre("Include audio: false", "NOTIFY: Select area to record",
                                           "Selected geometry: 10,20 300x200",
                                           "NOTIFY: " + failure, failure));
    EXPECT_EQ(callsTo("notify-send").back().args,
              notification(failure, "camera-video", "critical"));
    EXPECT_FALSE(fs::exists(kLockPath));
    EXPECT_EQ(callsTo("yad").size(), 1u);  // the audio question; no tray indicator

    // A working recorder must then start normally, which shows the failed run left no lock behind
    // that would turn the next press into a stop.
    reset();
    fakeRecorder("wf-recorder");
    runReelkeep();
    EXPECT_THAT(runMessages(), testing::Contains(MatchesRegex("Recording started with PID .*")));
    // Its tray indicator notes its call on its own time: let it, before the next
    // row's slate is cleaned, or the next row counts it.
    EXPECT_TRUE(blackbox::eventually([&] { return callsTo("yad").size() == 2; }));
    // Kills this row's recorder and clears its record so the next row starts clean; readFile
    // returning empty means no lock was written.
    std::string started = readFile(kLockPath);
    if (!started.empty()) kill(std::stoi(started), SIGKILL);
    fs::remove(root + "/recorders");
  }
}

// The recorder would answer its own "overwrite?" question with yes.
TEST_F(StartPath, RecordingOfTheSameNameIsNeverWrittenOver) {
  installRecorderTools();
  fs::create_directories(saveDir());
  // Every name this run could stamp, from now until well after it ends.
  std::time_t now = std::time(nullptr);
  std::vector<std::string> taken;
  for (std::time_t t = now; t < now + 30; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    taken.push_back(saveDir() + "/recording_" + stamp + ".mp4");
    writeFile(taken.back(), "earlier recording");
  }

  EXPECT_EQ(runReelkeep().exitStatus, 0);

  std::vector<std::string> messages = runMessages();
  // The five messages are the audio answer, the area notice, the geometry, the failure notice and
  // the failure.
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_THAT(messages.back(),
              MatchesRegex("Failed to start recording: open " + saveDir() +
                           "/recording_[-_0-9]+\\.mp4: file exists"));
  EXPECT_EQ(messages[3], "NOTIFY: " + messages.back());
  EXPECT_FALSE(fakeIsRunning("wf-recorder", "-f"));
  EXPECT_TRUE(callsTo("wf-recorder").empty());
  EXPECT_FALSE(fs::exists(kLockPath));
  // None of the earlier recordings is overwritten.
  for (const std::string& path : taken) EXPECT_EQ(readFile(path), "earlier recording");
}

}  // namespace
