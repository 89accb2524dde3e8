/*
 * Black-box tests of what a stop run does after the recorder ends: it offers the newest recording
 * for renaming, renames it, shows the action list, carries out the choice and announces the path.
 * The Finish fixture fakes pgrep so a toggle run takes the stop path. It also fakes the dialog
 * tool, whose answers come from files under root. Each case arranges the save directory, runs the
 * program through a proxy that refuses connections, then compares dialog arguments, filtered log
 * lines and the sequence of shown events. Table tests call forgetEarlierRuns, and endOpeners where
 * openers start, so no case sees an earlier one's files or processes.
 */
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>

#include "build_config.h"
#include "support/blackbox.h"

namespace fs = std::filesystem;
using blackbox::Fixture;

namespace {

const std::string kUploadRow = std::string("Upload to ") + std::string(build_config::kUploadHost);
// A fixed base modification time; cases add small offsets such as +1 or +3 so the newest recording
// is known.
constexpr time_t kBaseTime = 1'700'000'000;

// A toggle run that takes the stop path: the fake pgrep lists a process that
// doesn't exist, so the stop path ends in the finishing steps tested here.
class Finish : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    installUsualTools();
    fakeTool("pgrep", "echo 999999");
    answerDialogs();
    // The save directory exists up front; tests that need it unreadable or missing change it
    // themselves.
    fs::create_directories(saveDir());
  }

  // The fake dialog tool: the name dialog prints the file `answer` (the offered name
  // when it is absent, as OK on an unchanged entry does), the action list runs
  // `listBody`, an error dialog is dismissed after a moment and leaves a
  // "dismissed" record among the calls.
  void answerDialogs(const std::string& entryBody =
                         "if [ -f answer ]; then /bin/cat answer; "
                         "else printf '%s\\n' \"${4#--entry-text=}\"; fi",
                     const std::string& listBody = "echo 'Do Nothing|'") {
    // The script first changes into root, so the relative names answer and calls point at this
    // test's files. `${4#--entry-text=}` strips the prefix from the fourth argument, which is the
    // offered name. The --error branch appends "dismissed" with the same \036 terminator, which
    // events() then reads as a call of its own.
    fakeTool("yad", "cd '" + root + "'\ncase \"$1\" in\n--entry) " + entryBody +
                        " ;;\n--list) " + listBody +
                        " ;;\n--error) /bin/sleep 0.2; printf 'dismissed\\036' >> calls ;;\nesac");
  }

  // forgetEarlierRuns deletes this file, so a case that never calls this gets the offered name
  // back.
  void answerName(const std::string& answer) { blackbox::writeFile(root + "/answer", answer); }

  // Returns the full path. Its time decides which file the run treats as newest.
  std::string recording(const std::string& name, time_t seconds, long nanoseconds = 0,
                        const std::string& content = "video") {
    std::string path = saveDir() + "/" + name;
    blackbox::writeFile(path, content);
    setTime(path, seconds, nanoseconds);
    return path;
  }

  // Both the access and modification times are set. AT_SYMLINK_NOFOLLOW changes a link's own time,
  // not its target's, which the link cases rely on. A failed ASSERT leaves only this helper.
  static void setTime(const std::string& path, time_t seconds, long nanoseconds = 0) {
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  // Ends the fake openers that earlier cases left running.
  void endOpeners() {
    // A pid counts only while its command line still names the fake opener. A finished or reused
    // pid fails this check and is never killed.
    auto running = [&](const std::string& pid) {
      return blackbox::readFile("/proc/" + pid + "/cmdline").find(binDir + "/xdg-open") !=
             std::string::npos;
    };
    std::istringstream pids(blackbox::readFile(root + "/pids"));
    for (std::string pid; pids >> pid;) {
      if (!running(pid)) continue;
      kill(std::stoi(pid), SIGKILL);
      // Waits until the process is gone, so the next case's notify-send check doesn't see a
      // leftover opener.
      EXPECT_TRUE(blackbox::eventually([&] { return !running(pid); }));
    }
  }

  // Starts the next case of a table afresh.
  void forgetEarlierRuns() {
    // Clears what events(), the name dialog and finishLog read. The save directory comes back
    // empty.
    fs::remove(root + "/calls");
    fs::remove(root + "/answer");
    fs::remove(blackbox::kLogPath);
    fs::remove_all(saveDir());
    fs::create_directories(saveDir());
  }

  // What the finishing steps showed, in order: the dialogs by kind and the
  // notifications of their own (the stop path's and the upload's are left out).
  std::vector<std::string> events() const {
    std::vector<std::string> shown;
    // Tells whether the previous non-opener call was a kept notification, so an opener-running
    // record can be joined to it.
    bool afterShownNotification = false;
    for (const blackbox::Call& call : calls()) {
      // The opener is started, not waited for: its record may land anywhere.
      if (call.tool == "xdg-open") continue;
      bool shownNotification = false;
      // Progress dialogs belong to the upload and are left out. Each dialog is named by its first
      // argument.
      if (call.tool == "yad" && call.args[0] != "--progress") {
        shown.push_back("yad " + call.args[0]);
      } else if (call.tool == "dismissed") {
        shown.push_back(call.tool);
      } else if (call.tool == "opener-running") {
        if (afterShownNotification) {
          shown.back() += " while the opener runs";
        } else {
          // An opener-running record whose notification was filtered out still shows as an event
          // of its own.
          shown.push_back("another notification while the opener runs");
        }
      } else if (call.tool == "notify-send") {
        // Index 1 holds the message and index 5 the value shown in parentheses, "normal" or
        // "critical" in these tests. An upload failure's detail is cut to a fixed text.
        std::string message = call.args.at(1);
        if (message.starts_with("Upload failed: ")) message = "Upload failed: ...";
        shownNotification = !message.starts_with("Stopping") &&
                            !message.starts_with("Uploading") &&
                            !message.starts_with("Upload successful!");
        if (shownNotification) shown.push_back("notify " + message + " (" + call.args.at(5) + ")");
      }
      // Set on every call that reaches here, so the flag only ever describes the call just before.
      afterShownNotification = shownNotification;
    }
    return shown;
  }

  // The activity log lines written by the finishing steps. The upload's error text
  // is its own business and is cut off.
  std::vector<std::string> finishLog() const {
    // Lines are kept in log order, and the first matching prefix decides. An upload failure keeps
    // only its prefix, because the rest depends on how the proxy refused.
    static const char* const kPrefixes[] = {
        "Failed to read save directory: ", "Filename dialog failed: ",
        "Failed to rename file: ",         "Action dialog failed: ",
        "Selected action: ",               "User selected to upload file: ",
        "Upload failed: ",                 "Upload successful: ",
        "Failed to open video: ",
    };
    std::vector<std::string> lines;
    for (const std::string& message : logMessages()) {
      for (std::string_view prefix : kPrefixes) {
        if (!message.starts_with(prefix)) continue;
        lines.push_back(prefix == "Upload failed: " ? std::string(prefix) : message);
        break;
      }
    }
    return lines;
  }

  // Returns the arguments of the first dialog of that kind, or an empty vector. The tests index
  // the result with at(), so a missing dialog fails with an exception.
  std::vector<std::string> argsOf(const std::string& kind) const {
    for (const blackbox::Call& call : callsTo("yad")) {
      if (call.args[0] == kind) return call.args;
    }
    return {};
  }

  // A local proxy that refuses connections: an upload chosen in a test must never
  // reach the real service.
  blackbox::RunResult runStopPath() {
    // No arguments make this a toggle run, which the fake pgrep steers onto the stop path.
    return runReelkeep({}, {{"HTTPS_PROXY", "http://127.0.0.1:9"}});
  }
};

TEST_F(Finish, OffersTheNewestRecording) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string offered;  ///< empty: nothing qualifies
  };
  // The target lies outside the save directory and is newer than any recording there, so a run
  // that followed the link would pick it.
  const std::string outside = root + "/outside.mp4";
  const Case cases[] = {
      {"empty save directory", [] {}, ""},
      {"nothing that qualifies",
       [&] {
         // None of these qualify: a directory, an uppercase suffix, another suffix, and a name
         // with no dot.
         fs::create_directory(saveDir() + "/folder.mp4");
         recording("clip.MP4", kBaseTime);
         recording("notes.txt", kBaseTime);
         recording("mp4", kBaseTime);
       },
       ""},
      {"latest time wins",
       [&] {
         recording("a.mp4", kBaseTime + 1);
         recording("b.mp4", kBaseTime + 3);
         recording("c.mp4", kBaseTime + 2);
       },
       "b.mp4"},
      {"nanoseconds count",
       [&] {
         recording("b.mp4", kBaseTime, 1);
         recording("a.mp4", kBaseTime, 0);
       },
       "b.mp4"},
      {"a tie goes to the first name in byte order",
       [&] {
         // Neither creation order nor its reverse is byte order.
         recording("a.mp4", kBaseTime);
         // For byte order, 'Z' (0x5A) sorts before 'a' (0x61). The order is therefore Z, a, b,
         // while creation order is a, Z, b and its reverse is b, Z, a.
         recording("Z.mp4", kBaseTime);
         recording("b.mp4", kBaseTime);
       },
       "Z.mp4"},
      {"a newer directory ending in .mp4 is no recording",
       [&] {
         recording("clip.mp4", kBaseTime);
         fs::create_directory(saveDir() + "/newer.mp4");
         setTime(saveDir() + "/newer.mp4", kBaseTime + 100);
       },
       "clip.mp4"},
      {"a link counts with its own time, not its target's",
       [&] {
         recording("clip.mp4", kBaseTime + 10);
         blackbox::writeFile(outside, "elsewhere");
         setTime(outside, kBaseTime + 100);
         fs::create_symlink(outside, saveDir() + "/link.mp4");
         // The link itself is made older than clip.mp4, while its target is newer.
         setTime(saveDir() + "/link.mp4", kBaseTime);
       },
       "clip.mp4"},
      {"a link to a directory is a candidate",
       [&] {
         recording("clip.mp4", kBaseTime);
         // A real directory ending in .mp4 is skipped, but a link to one qualifies, so the type
         // check looks at the entry without following the link.
         fs::create_directory_symlink(root, saveDir() + "/dirlink.mp4");
         setTime(saveDir() + "/dirlink.mp4", kBaseTime + 100);
       },
       "dirlink.mp4"},
      {"a name that is only the suffix", [&] { recording(".mp4", kBaseTime); }, ".mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetEarlierRuns();
    c.arrange();
    EXPECT_EQ(runStopPath().exitStatus, 0);
    // With no candidate, no dialog opens and the finishing steps log nothing. Only the critical
    // notification remains.
    if (c.offered.empty()) {
      EXPECT_EQ(events(), std::vector<std::string>{"notify No recording file found (critical)"});
      EXPECT_TRUE(callsTo("yad").empty());
      EXPECT_TRUE(finishLog().empty());
    } else {
      // Index 3 of the name dialog's arguments is the --entry-text option.
      EXPECT_EQ(argsOf("--entry").at(3), "--entry-text=" + c.offered);
      // The default list body answers "Do Nothing|".
      EXPECT_EQ(finishLog(), std::vector<std::string>{"Selected action: Do Nothing|"});
      EXPECT_EQ(events().back(), "notify Recording saved to " + saveDir() + "/" + c.offered +
                                     " (normal)");
    }
  }
}

// Runs reelkeep without the administrator's right to read any directory, so that
// a directory without read permission can't be listed even when the tests run as root.
blackbox::RunResult runWithoutReadOverride(const std::function<blackbox::RunResult()>& run) {
  // A non-root user already can't list a directory without read permission, so the run goes ahead
  // unchanged. As root, a forked child drops both capabilities from its bounding set, so the
  // program it starts can't gain them. It exits with the run's status, or with 99 if dropping
  // failed. _exit skips the test framework's exit handlers in the child. The parent fills in only
  // exitStatus, and a child ended by a signal leaves it at its default.
  if (geteuid() != 0) return run();
  pid_t child = fork();
  if (child == 0) {
    bool dropped = prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
                   prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
    _exit(dropped ? run().exitStatus : 99);
  }
  int status = 0;
  waitpid(child, &status, 0);
  blackbox::RunResult result;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

TEST_F(Finish, UnlistableSaveDirectoryFindsNoRecording) {
  recording("clip.mp4", kBaseTime);
  // Write and search without read: the directory can be entered but not listed.
  fs::permissions(saveDir(), fs::perms::owner_write | fs::perms::owner_exec);
  EXPECT_EQ(runWithoutReadOverride([&] { return runStopPath(); }).exitStatus, 0);
  // Permissions are restored before any check, so later cleanup can remove the directory whatever
  // the checks find.
  fs::permissions(saveDir(), fs::perms::owner_all);
  EXPECT_EQ(finishLog(), std::vector<std::string>{"Failed to read save directory: open " +
                                                  saveDir() + ": permission denied"});
  EXPECT_EQ(events(), std::vector<std::string>{"notify No recording file found (critical)"});

  // Gone by the time the recorder has been stopped.
  forgetEarlierRuns();
  recording("clip.mp4", kBaseTime);
  // The fake pgrep deletes the save directory during the stop path, before the recording is looked
  // up.
  fakeTool("pgrep", "/bin/rm -r '" + saveDir() + "'; echo 999999");
  EXPECT_EQ(runStopPath().exitStatus, 0);
  EXPECT_EQ(finishLog(), std::vector<std::string>{"Failed to read save directory: open " +
                                                  saveDir() + ": no such file or directory"});
  EXPECT_EQ(events(), std::vector<std::string>{"notify No recording file found (critical)"});
}

TEST_F(Finish, RenamesToTheAnsweredName) {
  struct Case {
    const char* answer;
    std::string finalName;  ///< relative to the save directory
  };
  // "sub/../up" resolves back into the save directory as up.mp4, and blank answers keep
  // recording_1.mp4.
  const Case cases[] = {
      {"clip", "clip.mp4"},
      {"clip.mp4", "clip.mp4"},
      {"clip.MP4", "clip.MP4.mp4"},
      {" \t my clip \n", "my clip.mp4"},
      {" \t\n", "recording_1.mp4"},
      {"", "recording_1.mp4"},
      {".mp4", ".mp4"},
      {"sub/x", "sub/x.mp4"},
      {"sub/../up", "up.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("answer \"") + c.answer + "\"");
    forgetEarlierRuns();
    // Created in every case, so "sub/x" has a directory to move into.
    fs::create_directory(saveDir() + "/sub");
    std::string old = recording("recording_1.mp4", kBaseTime, 0, "frames");
    answerName(c.answer);
    runStopPath();
    std::string finalPath = saveDir() + "/" + c.finalName;
    EXPECT_EQ(blackbox::readFile(finalPath), "frames");
    // When the name is unchanged, the final path is the old one, so it must still exist.
    if (finalPath != old) {
      EXPECT_FALSE(fs::exists(old));
    }
    // Index 2 of the list's arguments is its --text, which shows the final path.
    EXPECT_EQ(argsOf("--list").at(2), "--text=Recording saved to " + finalPath);
    EXPECT_EQ(finishLog(), std::vector<std::string>{"Selected action: Do Nothing|"});
    EXPECT_EQ(events().back(), "notify Recording saved to " + finalPath + " (normal)");
  }
}

TEST_F(Finish, NameDialogAsksWithTheCurrentName) {
  recording("recording_1.mp4", kBaseTime);
  runStopPath();
  EXPECT_EQ(argsOf("--entry"),
            (std::vector<std::string>{"--entry", "--title=Save Recording",
                                      "--text=Enter a name for your recording:",
                                      "--entry-text=recording_1.mp4", "--center",
                                      "--window-icon=document-save"}));
}

TEST_F(Finish, FailedRenameKeepsTheOldPathEverywhere) {
  struct Case {
    const char* name;
    std::string entryBody;
    std::string answer;
    std::string logLine;  ///< empty: none
  };
  const std::string old = saveDir() + "/recording_1.mp4";
  // Cancelling, answering the same name, and naming a missing directory all keep the old path.
  // Only the first and last log a line, and it comes before the selected action.
  const Case cases[] = {
      {"dialog cancelled", "exit 1", "", "Filename dialog failed: exit status 1"},
      {"same name", "/bin/cat answer", "recording_1", ""},
      {"directory missing", "/bin/cat answer", "nowhere/x",
       "Failed to rename file: rename " + old + " " + saveDir() +
           "/nowhere/x.mp4: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetEarlierRuns();
    recording("recording_1.mp4", kBaseTime, 0, "frames");
    answerDialogs(c.entryBody);
    answerName(c.answer);
    runStopPath();
    EXPECT_EQ(blackbox::readFile(old), "frames");
    std::vector<std::string> expectedLog = {"Selected action: Do Nothing|"};
    if (!c.logLine.empty()) expectedLog.insert(expectedLog.begin(), c.logLine);
    EXPECT_EQ(finishLog(), expectedLog);
    EXPECT_EQ(argsOf("--list").at(2), "--text=Recording saved to " + old);
    EXPECT_EQ(events(), (std::vector<std::string>{"yad --entry", "yad --list",
                                                  "notify Recording saved to " + old +
                                                      " (normal)"}));
  }
}

// The name may already be taken: the recording keeps its old name and the other
// file stays as it was, instead of being overwritten.
TEST_F(Finish, TakenNameIsNeverOverwritten) {
  const std::string old = saveDir() + "/recording_1.mp4";
  for (bool takenByDirectory : {false, true}) {
    SCOPED_TRACE(takenByDirectory ? "directory" : "file");
    forgetEarlierRuns();
    std::string taken = saveDir() + "/taken.mp4";
    if (takenByDirectory) {
      fs::create_directory(taken);
      blackbox::writeFile(taken + "/inside", "kept");
    } else {
      // Older than recording_1.mp4, so the recording is still the one offered.
      recording("taken.mp4", kBaseTime - 100, 0, "precious");
    }
    recording("recording_1.mp4", kBaseTime, 0, "frames");
    answerName("taken");
    runStopPath();
    EXPECT_EQ(blackbox::readFile(old), "frames");
    EXPECT_EQ(blackbox::readFile(takenByDirectory ? taken + "/inside" : taken),
              takenByDirectory ? "kept" : "precious");
    // A file taken by a regular file gets "file exists" as well, so the rename refuses any
    // existing target instead of replacing it.
    EXPECT_EQ(finishLog(),
              (std::vector<std::string>{
                  "Failed to rename file: rename " + old + " " + taken + ": file exists",
                  "Selected action: Do Nothing|"}));
    EXPECT_EQ(argsOf("--list").at(2), "--text=Recording saved to " + old);
    EXPECT_EQ(events().back(), "notify Recording saved to " + old + " (normal)");
  }
}

// The dialog tool reads the list's text as markup; a name is shown as written.
TEST_F(Finish, TheActionListShowsTheNameAsWritten) {
  struct Case {
    const char* answer;
    std::string shownName;
  };
  const Case cases[] = {
      {"Tom & Jerry", "Tom &amp; Jerry.mp4"},
      {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    forgetEarlierRuns();
    // With this folder, "<b>x</b>.mp4" is the path "<b>x<" followed by "/b>.mp4", so the rename
    // succeeds.
    fs::create_directory(saveDir() + "/<b>x<");  // the "/" of "</b>" makes it a folder
    recording("recording_1.mp4", kBaseTime);
    answerName(c.answer);
    runStopPath();
    std::string finalPath = saveDir() + "/" + c.answer + ".mp4";
    ASSERT_TRUE(fs::exists(finalPath));
    // Only the list text is escaped: & < > become entities there, while the file and the
    // notification keep the raw name.
    EXPECT_EQ(argsOf("--list").at(2), "--text=Recording saved to " + saveDir() + "/" + c.shownName);
    EXPECT_EQ(events().back(), "notify Recording saved to " + finalPath + " (normal)");
  }
}

TEST_F(Finish, ActionListOffersFourRows) {
  recording("recording_1.mp4", kBaseTime);
  answerName("clip");
  runStopPath();
  // The exact arguments and their order, including the four rows under one column.
  EXPECT_EQ(argsOf("--list"),
            (std::vector<std::string>{"--list", "--title=Recording Saved",
                                      "--text=Recording saved to " + saveDir() + "/clip.mp4",
                                      "--column=Action", "Open Recording", kUploadRow,
                                      "Both Open and Upload", "Do Nothing", "--width=400",
                                      "--height=250", "--center", "--button=OK:0",
                                      "--window-icon=camera-video"}));
}

TEST_F(Finish, CarriesOutTheChosenActionAndAlwaysAnnouncesThePath) {
  const std::string path = saveDir() + "/recording_1.mp4";
  const std::string saved = "notify Recording saved to " + path + " (normal)";
  const std::string savedOpening = saved + " while the opener runs";
  const std::string uploadFailed = "notify Upload failed: ... (critical)";
  const std::string selectedUpload = "Selected action: " + kUploadRow + "|";
  const std::string uploading = "User selected to upload file: " + path;
  // exec reports "no such file or directory" for a missing interpreter, so the message names the
  // opener itself.
  const std::string openFailed = "Failed to open video: fork/exec " + binDir +
                                 "/xdg-open: no such file or directory";
  struct Case {
    const char* name;
    std::string listBody;
    bool openerBroken;
    std::vector<std::string> log;
    std::vector<std::string> shown;  ///< after the name dialog and the list
    bool opens = false;
  };
  // Every upload fails at the refusing proxy, and its notification comes before the saved one. An
  // error dialog for the opener is dismissed before the saved notification. An empty answer logs
  // "Selected action: " and does nothing.
  const Case cases[] = {
      {"list closed", "exit 1", false, {"Action dialog failed: exit status 1"}, {saved}},
      {"open", "echo 'Open Recording|'", false, {"Selected action: Open Recording|"},
       {savedOpening}, true},
      {"upload", "echo '" + kUploadRow + "|'", false,
       {selectedUpload, uploading, "Upload failed: "}, {uploadFailed, saved}},
      {"both", "echo 'Both Open and Upload|'", false,
       {"Selected action: Both Open and Upload|", uploading, "Upload failed: "},
       {uploadFailed, savedOpening}, true},
      {"nothing", "echo 'Do Nothing|'", false, {"Selected action: Do Nothing|"}, {saved}},
      {"empty answer", "exit 0", false, {"Selected action: "}, {saved}},
      {"other answer", "echo 'Something else'", false, {"Selected action: Something else"},
       {saved}},
      {"open, opener can't start", "echo 'Open Recording|'", true,
       {"Selected action: Open Recording|", openFailed},
       {"yad --error", "dismissed", saved}},
      {"both, opener can't start", "echo 'Both Open and Upload|'", true,
       {"Selected action: Both Open and Upload|", uploading, "Upload failed: ", openFailed},
       {uploadFailed, "yad --error", "dismissed", saved}},
  };
  // The opener is never waited for, so the order of its start is seen by each
  // notification: it notes whether an opener process is running at that moment.
  fakeTool("notify-send", "if /bin/grep -qs '" + binDir +
                              "/xdg-ope[n]' /proc/[0-9]*/cmdline; then printf "
                              "'opener-running\\036' >> '" + root + "/calls'; fi");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Openers left by the previous case are ended first; the pids file survives forgetEarlierRuns.
    endOpeners();
    forgetEarlierRuns();
    recording("recording_1.mp4", kBaseTime);
    // The name dialog prints nothing, so the blank answer keeps recording_1.mp4 and path stays
    // valid.
    answerDialogs("exit 0", c.listBody);
    // The opener outlives the run: a run that waited for it would find it done.
    fakeTool("xdg-open", "/bin/sleep 10; : > '" + root + "/opener-done'");
    if (c.openerBroken) {
      // Found by the look-up, but its interpreter is missing, so it can't be started.
      blackbox::writeFile(binDir + "/xdg-open", "#!/nonexistent/interpreter\n");
    }
    EXPECT_EQ(runStopPath().exitStatus, 0);
    EXPECT_EQ(finishLog(), c.log);
    std::vector<std::string> shown = {"yad --entry", "yad --list"};
    shown.insert(shown.end(), c.shown.begin(), c.shown.end());
    EXPECT_EQ(events(), shown);
    // The opener sleeps 10 seconds before marking itself done, so a marker here would mean the run
    // waited for it.
    EXPECT_FALSE(fs::exists(root + "/opener-done"));
    if (c.opens) {
      // The opener records its call on its own schedule, possibly after the run has returned.
      EXPECT_TRUE(blackbox::eventually([&] { return !callsTo("xdg-open").empty(); }));
      EXPECT_EQ(callsTo("xdg-open").at(0).args, std::vector<std::string>{path});
    }
    if (c.openerBroken) {
      EXPECT_EQ(argsOf("--error"),
                (std::vector<std::string>{"--error", "--title=Error", "--text=" + openFailed,
                                          "--center", "--button=OK:0"}));
    }
  }
}

}  // namespace
