/*
 * Runs the reelkeep program end to end through the blackbox Fixture and checks its start-up. In
 * every mode the save directory under $HOME/Videos is made and the first log entry is written to
 * the shared log file. Any failure on the way ends the run with status 1 and one time-stamped line
 * on stderr. The cases cover how HOME is used, a file in the way, and a log path that is a
 * directory, a symbolic link or a FIFO.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/blackbox.h"

namespace fs = std::filesystem;
using blackbox::Fixture;
using testing::MatchesRegex;

namespace {

// gtest's matchers speak POSIX extended expressions: no \d, and "." stops at no byte.
constexpr char kEntryHeader[] = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

class Startup : public Fixture {};

TEST_F(Startup, EveryModeCreatesTheSaveDirectoryAndLogsTheStart) {
  installUsualTools();
  // Covers status mode, a bare run and --status=1. Videos and the log are removed between runs, so
  // each run must create both afresh.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--status"}, {}, {"--status=1"}}) {
    fs::remove_all(home + "/Videos");
    blackbox::RunResult result = runReelkeep(args);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(fs::is_directory(saveDir()));
    EXPECT_EQ(logMessages().front(), "Application started");
    fs::remove(blackbox::kLogPath);
  }
}

TEST_F(Startup, HomeIsInsertedAsItIs) {
  installUsualTools();
  // A trailing slash and a literal ${HOME} are both used verbatim, without normalising or
  // expansion. The second run therefore makes a directory literally named ${HOME}.
  runReelkeep({"--status"}, {{"HOME", home + "/"}});
  EXPECT_TRUE(fs::is_directory(home + "/Videos/Recordings"));

  std::string literal = home + "/${HOME}";
  runReelkeep({"--status"}, {{"HOME", literal}});
  EXPECT_TRUE(fs::is_directory(literal + "/Videos/Recordings"));
}

// As an ordinary user, who can't create /Videos: the run must not leave a directory
// on the machine's own root file system, and the failure names the path.
TEST_F(Startup, UnsetOrEmptyHomeMeansTheRootDirectory) {
  installUsualTools();
  // When the tests may switch users, the run happens as uid 65534, so creating /Videos fails even
  // if the tests run as root.
  if (blackbox::mayActAsAnyUser()) launcherUser = 65534;
  ASSERT_FALSE(fs::exists("/Videos")) << "this machine has a /Videos of its own";
  for (bool unset : {true, false}) {
    // Unset and empty HOME both lead to /Videos. The failure comes before the log is opened, so no
    // log file exists afterwards.
    blackbox::RunResult result = unset ? runReelkeep({"--status"}, {}, {"HOME"})
                                       : runReelkeep({"--status"}, {{"HOME", ""}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_THAT(result.err, MatchesRegex(std::string(kEntryHeader) +
                                         "Failed to create save directory: mkdir /Videos: "
                                         "permission denied\n"));
    EXPECT_FALSE(fs::exists(blackbox::kLogPath));
  }
}

TEST_F(Startup, FileInTheWayOfTheSaveDirectoryEndsTheRun) {
  // A regular file at ~/Videos makes mkdir fail with "not a directory". Nothing is printed on
  // stdout and no log is created.
  blackbox::writeFile(home + "/Videos", "not a directory");
  blackbox::RunResult result = runReelkeep({"--status"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, MatchesRegex(std::string(kEntryHeader) +
                                       "Failed to create save directory: mkdir " + home +
                                       "/Videos: not a directory\n"));
  EXPECT_FALSE(fs::exists(blackbox::kLogPath));
}

TEST_F(Startup, UnopenableLogEndsTheRunAfterMakingTheSaveDirectory) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string reason;
  };
  std::string victim = root + "/victim";
  Case cases[] = {
      {"directory", [] { fs::create_directory(blackbox::kLogPath); }, "is a directory"},
      // A planted link must never be followed: it could point at any file of ours.
      {"symbolic link",
       [&] {
         blackbox::writeFile(victim, "precious");
         fs::create_symlink(victim, blackbox::kLogPath);
       },
       "too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(blackbox::kLogPath);
    fs::remove_all(home + "/Videos");
    c.arrange();
    blackbox::RunResult result = runReelkeep();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_THAT(result.err, MatchesRegex(std::string(kEntryHeader) +
                                         "Failed to open log file: open /tmp/reelkeep.log: " +
                                         c.reason + "\n"));
    // The save directory is made before the log is opened, and no notification is sent on this
    // failure.
    EXPECT_TRUE(fs::is_directory(saveDir()));
    EXPECT_TRUE(callsTo("notify-send").empty());
  }
  // The link's target keeps its content, so nothing was written through the link.
  EXPECT_EQ(blackbox::readFile(victim), "precious");
  fs::remove_all(blackbox::kLogPath);
}

TEST_F(Startup, EntriesAreAppendedToAnExistingLog) {
  installUsualTools();
  blackbox::writeFile(blackbox::kLogPath, "earlier line\n");
  runReelkeep({"--status"});
  std::string log = blackbox::readFile(blackbox::kLogPath);
  EXPECT_THAT(log, testing::StartsWith("earlier line\n"));
  // "earlier line\n" is 13 bytes, so the new entry must start right after it: appended, not
  // overwriting.
  EXPECT_THAT(log.substr(13, 40), MatchesRegex(std::string(kEntryHeader) + "Application started\n.*"));
}

// A FIFO planted in the shared directory would block every run, the status bar's
// included, in opening it.
TEST_F(Startup, LogThatIsNoRegularFileEndsTheRun) {
  installUsualTools();
  for (bool withReader : {false, true}) {
    SCOPED_TRACE(withReader ? "a reader holds the FIFO open" : "no reader");
    fs::remove(blackbox::kLogPath);
    ASSERT_EQ(mkfifo(blackbox::kLogPath, 0644), 0);
    // These reasons match a non-blocking open for writing. Without a reader it fails with ENXIO;
    // with a reader the open succeeds, and the check that the file is regular then rejects it.
    int reader = withReader ? open(blackbox::kLogPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;

    blackbox::RunResult result = runReelkeep({"--status"});

    std::string reason = withReader ? "not a regular file" : "no such device or address";
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_THAT(result.err, MatchesRegex(std::string(kEntryHeader) +
                                         "Failed to open log file: open /tmp/reelkeep.log: " +
                                         reason + "\n"));
    EXPECT_EQ(result.out, "");
    if (reader >= 0) close(reader);
  }
  fs::remove(blackbox::kLogPath);
}

}  // namespace
