/*
 * Black-box tests of the startup dependency check: fake tools are placed in a private bin
 * directory, reelkeep is run, and the recorded tool calls and log lines are compared. Missing
 * tools must be reported in sorted order through notify-send, then in an error dialog through yad
 * unless yad itself is missing. The run must then exit 0 and leave the lock file as it was.
 * Further tests show that --status skips the check, that a missing notify-send is only logged, and
 * that PATH entries are searched in order.
 */
#include <filesystem>

#include "support/blackbox.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class Dependencies : public blackbox::Fixture {
 protected:
  // Fakes the four required tools except those named in missing. notify-send is always faked, and
  // pgrep exits 1, which means it matched no process.
  void installAllBut(std::initializer_list<std::string> missing) {
    for (std::string tool : {"wf-recorder", "slurp", "yad", "xdg-open"}) {
      if (std::find(missing.begin(), missing.end(), tool) == missing.end()) fakeTool(tool);
    }
    fakeTool("notify-send");
    fakeTool("pgrep", "exit 1");
  }
};

TEST_F(Dependencies, MissingToolsAreNotifiedLoggedAndShownInOrder) {
  struct Case {
    std::initializer_list<std::string> missing;
    std::string names;  ///< as the messages list them
    bool dialog;        ///< false when the dialog tool is among them
  };
  // Names come out sorted whatever order they were left out in: {"xdg-open","wf-recorder"} is
  // listed as "wf-recorder, xdg-open".
  const Case cases[] = {
      {{"xdg-open", "wf-recorder"}, "wf-recorder, xdg-open", true},
      {{"xdg-open"}, "xdg-open", true},
      {{"yad", "slurp"}, "slurp, yad", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    // Each case starts from an empty bin directory, call record and log, so fakes and calls from
    // the case before do not carry over.
    fs::remove_all(binDir);
    fs::create_directories(binDir);
    fs::remove(root + "/calls");
    fs::remove(blackbox::kLogPath);
    installAllBut(c.missing);
    blackbox::writeFile(blackbox::kLockPath, "1");
    EXPECT_EQ(runReelkeep().exitStatus, 0);

    std::vector<blackbox::Call> seen = calls();
    // When yad is among the missing tools only notify-send is called; otherwise the yad dialog
    // follows it.
    ASSERT_EQ(seen.size(), c.dialog ? 2u : 1u);
    EXPECT_EQ(seen[0].tool, "notify-send");
    EXPECT_THAT(seen[0].args, ElementsAre("Screen Recorder", "Missing dependencies: " + c.names,
                                          "-i", "camera-video", "-u", "critical"));
    if (c.dialog) {
      EXPECT_EQ(seen[1].tool, "yad");
      EXPECT_THAT(seen[1].args,
                  ElementsAre("--error", "--title=Missing Dependencies",
                              "--text=Missing dependencies: " + c.names +
                                  "\n\nPlease install them to use this application.",
                              "--center", "--button=OK:0"));
    }
    EXPECT_THAT(logMessages(), ElementsAre("Application started",
                                           "NOTIFY: Missing dependencies: " + c.names,
                                           "Missing dependencies: " + c.names));
    // Nothing was looked at or touched: no process search, the lock file as it was.
    EXPECT_EQ(blackbox::readFile(blackbox::kLockPath), "1");
  }
}

TEST_F(Dependencies, WithoutNotifySendTheFailureIsLoggedAndTheDialogStillShown) {
  installAllBut({"slurp"});
  // slurp stays missing so that the check fires, and notify-send is removed so that sending fails
  // with the not-found exec error. The dialog must still appear exactly once.
  fs::remove(binDir + "/notify-send");
  runReelkeep();
  EXPECT_THAT(logMessages(),
              ElementsAre("Application started",
                          "Failed to send notification: exec: \"notify-send\": executable "
                          "file not found in $PATH",
                          "NOTIFY: Missing dependencies: slurp", "Missing dependencies: slurp"));
  EXPECT_EQ(callsTo("yad").size(), 1u);
}

TEST_F(Dependencies, StatusModeSkipsTheCheck) {
  fakeTool("notify-send");
  EXPECT_EQ(runReelkeep({"--status"}).exitStatus, 0);
  EXPECT_THAT(callsTo("notify-send"), IsEmpty());
}

TEST_F(Dependencies, PathOrderDecidesWhatIsFound) {
  installAllBut({"xdg-open"});
  std::string later = root + "/later";
  fs::create_directories(later);
  std::string unusable = root + "/unusable";
  fs::create_directories(unusable + "/xdg-open");  // a directory of that name
  blackbox::writeFile(root + "/plain/xdg-open", "#!/bin/sh\n");  // not executable
  fs::create_directories(root + "/rel");
  // Copies of the executable fake yad serve as xdg-open, one in a later PATH entry and one in the
  // relative directory rel.
  fs::copy_file(binDir + "/yad", later + "/xdg-open");
  fs::copy_file(binDir + "/yad", root + "/rel/xdg-open");

  struct Case {
    std::string path;
    bool found;
  } cases[] = {
      {binDir + ":" + unusable + ":" + later, true},
      {binDir + ":" + root + "/plain:" + later, true},
      {binDir + ":rel:" + later, false},  // a relative entry holding it decides
      {binDir + "::" + later, true},       // "." (the run's directory, root) has none
      {binDir, false},
  };
  // A directory or a non-executable file of that name is passed over for the later copy. An empty
  // entry searches the run's directory. When only binDir is on PATH, xdg-open is missing.
  for (const Case& c : cases) {
    fs::remove(blackbox::kLogPath);
    runReelkeep({}, {{"PATH", c.path}}, {});
    std::vector<std::string> log = logMessages();
    bool reported = std::find(log.begin(), log.end(), "Missing dependencies: xdg-open") != log.end();
    EXPECT_EQ(reported, !c.found) << c.path;
  }
}

}  // namespace
