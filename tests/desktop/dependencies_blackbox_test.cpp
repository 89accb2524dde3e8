#include <filesystem>

#include "support/blackbox.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class Dependencies : public blackbox::Fixture {
 protected:
  void installAllBut(std::initializer_list<std::string> missing) {
    for (std::string tool : {"wf-recorder", "slurp", "yad", "xdg-open"}) {
      if (std::find(missing.begin(), missing.end(), tool) == missing.end()) fakeTool(tool);
    }
    fakeTool("notify-send");
    fakeTool("pgrep", "exit 1");
  }
};

TEST_F(Dependencies, MissingToolsAreNotifiedLoggedAndShownInOrder) {
  installAllBut({"xdg-open", "wf-recorder"});
  blackbox::writeFile(blackbox::kLockPath, "1");
  EXPECT_EQ(runReelkeep().exitStatus, 0);

  const std::string names = "wf-recorder, xdg-open";
  std::vector<blackbox::Call> seen = calls();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].tool, "notify-send");
  EXPECT_THAT(seen[0].args, ElementsAre("Screen Recorder", "Missing dependencies: " + names,
                                        "-i", "camera-video", "-u", "critical"));
  EXPECT_EQ(seen[1].tool, "yad");
  EXPECT_THAT(seen[1].args,
              ElementsAre("--error", "--title=Missing Dependencies",
                          "--text=Missing dependencies: " + names +
                              "\n\nPlease install them to use this application.",
                          "--center", "--button=OK:0"));
  EXPECT_THAT(logMessages(), ElementsAre("Application started",
                                         "NOTIFY: Missing dependencies: " + names,
                                         "Missing dependencies: " + names));
  // Nothing was looked at or touched: no process search, the lock file as it was.
  EXPECT_EQ(blackbox::readFile(blackbox::kLockPath), "1");
}

TEST_F(Dependencies, SingleMissingToolHasNoComma) {
  installAllBut({"xdg-open"});
  runReelkeep();
  EXPECT_EQ(callsTo("yad").at(0).args.at(2),
            "--text=Missing dependencies: xdg-open\n\nPlease install them to use this application.");
}

TEST_F(Dependencies, WithoutTheDialogToolOnlyTheNotificationIsShown) {
  installAllBut({"yad", "slurp"});
  runReelkeep();
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_EQ(logMessages().back(), "Missing dependencies: slurp, yad");
}

TEST_F(Dependencies, WithoutNotifySendTheFailureIsLoggedAndTheDialogStillShown) {
  installAllBut({"slurp"});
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
  for (const Case& c : cases) {
    fs::remove(blackbox::kLogPath);
    runReelkeep({}, {{"PATH", c.path}}, {});
    std::vector<std::string> log = logMessages();
    bool reported = std::find(log.begin(), log.end(), "Missing dependencies: xdg-open") != log.end();
    EXPECT_EQ(reported, !c.found) << c.path;
  }
}

}  // namespace
