/*
 * Drives reelkeep --status end to end and checks the single JSON line it prints for a status bar.
 * For each case, pgrep and ps are either scripted through the Fixture or the real tools. Recorder
 * provides a live process named wf-recorder for the real ones to find. The expected line depends
 * on what pgrep reports, the start time ps prints and the TZ of the run. lstart and shownFor build
 * the text a given start time should yield, allowing for the clock to tick during the run.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>

#include "support/blackbox.h"

namespace fs = std::filesystem;
using blackbox::Fixture;

namespace {

// The three lines with empty text: idle, a failed process-table query, and a start time that could
// not be read. Each must be printed exactly, with exit status 0.
constexpr char kIdle[] =
    R"({"text":"", "tooltip":"No recording in progress", "class":"not-recording", "alt":"not-recording"})";
constexpr char kStatusError[] =
    R"({"text":"", "tooltip":"Error getting recording status", "class":"not-recording", "alt":"not-recording"})";
constexpr char kDurationError[] =
    R"({"text":"", "tooltip":"Error calculating recording duration", "class":"not-recording", "alt":"not-recording"})";

std::string recordingLine(const std::string& shown) {
  return R"({"text":" REC )" + shown +
         R"(", "tooltip":"Recording in progress - Click to stop", "class":"recording", "alt":"recording"})";
}

// The "MM:SS" of a recording line.
std::string shownIn(const std::string& line) {
  // Returns the text between " REC " and the next quote, so recordingLine("02:05") gives "02:05".
  // A line that is not a recording line gives "", which fails the comparisons below.
  std::size_t start = line.find(" REC ");
  if (start == std::string::npos) return "";
  start += 5;
  return line.substr(start, line.find('"', start) - start);
}

// "MM:SS" for a positive number of seconds.
std::string shownFor(std::int64_t seconds) {
  char text[16];
  // seconds / 60 % 60 drops whole hours, so 3725 gives 02:05.
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  return text;
}

// What `ps -o lstart=` prints for `when` in a zone `eastOfUtc` seconds ahead of UTC.
std::string lstart(std::time_t when, long eastOfUtc) {
  // Shifting by the offset and formatting with gmtime_r gives the zone's wall clock without
  // touching TZ. %e pads a day below ten with a space, which leaves two spaces after the month.
  std::time_t shifted = when + eastOfUtc;
  std::tm fields{};
  gmtime_r(&shifted, &fields);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &fields);
  return text;
}

// A stand-in recorder: a copy of sleep, so that its process name is "wf-recorder".
struct Recorder {
  explicit Recorder(const std::string& dir) {
    fs::create_directories(dir);
    std::string path = dir + "/wf-recorder";
    // The kernel's comm name comes from the executable's file name, hence the copy named
    // wf-recorder, which pgrep -x matches.
    fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
    pid = fork();
    if (pid == 0) {
      execl(path.c_str(), "wf-recorder", "60", static_cast<char*>(nullptr));
      // If exec fails, comm never becomes wf-recorder and the eventually check below fails.
      _exit(127);
    }
    // Waiting until /proc shows the new name keeps a status run from seeing the child while it
    // still runs as the test binary.
    EXPECT_TRUE(blackbox::eventually([&] {
      return blackbox::readFile("/proc/" + std::to_string(pid) + "/comm") == "wf-recorder\n";
    }));
  }
  // Kills and reaps the child, so no process named wf-recorder outlives the test.
  ~Recorder() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
};

class StatusMode : public Fixture {
 protected:
  void expectOnlyLine(const blackbox::RunResult& result, const std::string& line) {
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, line + "\n");
  }
  void fakePs(const std::string& printed) {
    // printed is wrapped in single quotes, so it must contain none itself.
    fakeTool("ps", "printf '%s\\n' '" + printed + "'");
  }
};

// PATH holds none of the tools a toggle run requires: status mode must not ask for them.
TEST_F(StatusMode, NoRecorderGivesTheIdleLine) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"nothing running; a lock file naming a live process is not read",
       [&] {
         // The lock file names the live test process, yet the run still prints the idle line, and
         // the file's content is checked unchanged afterwards.
         realTool("pgrep");
         blackbox::writeFile(blackbox::kLockPath, std::to_string(getpid()));
       }},
      {"pgrep not found", [] {}},
      {"pgrep fails", [&] { fakeTool("pgrep", "exit 1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(blackbox::kLogPath);
    fs::remove(binDir + "/pgrep");
    // ps fails in every case and must not be called at all: without a pid from pgrep, status mode
    // never reaches ps.
    fakeTool("ps", "exit 1");
    c.arrange();
    expectOnlyLine(runReelkeep({"--status"}), kIdle);
    EXPECT_TRUE(callsTo("ps").empty());
    EXPECT_TRUE(callsTo("notify-send").empty());
    // No entry beyond the start one is logged.
    EXPECT_EQ(logMessages(), std::vector<std::string>{"Application started"});
  }
  EXPECT_EQ(blackbox::readFile(blackbox::kLockPath), std::to_string(getpid()));
}

TEST_F(StatusMode, UnclearProcessTableGivesTheStatusErrorLine) {
  realTool("ps");
  // A child reaped at once leaves a pid with no process behind it, so the real ps finds nothing
  // for it.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  struct Case {
    const char* name;
    std::string pgrepBody;
    std::string psBody;  // empty: the real ps
  } cases[] = {
      {"not a number", "echo abc", "exit 0"},
      {"no process id at all", "exit 0", "exit 0"},
      {"process id zero", "echo 0", ""},
      {"ps fails", "echo 4242", "exit 1"},
      {"the recorder ended before ps ran", "echo " + std::to_string(gone), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(blackbox::kLogPath);
    fakeTool("pgrep", c.pgrepBody);
    if (c.psBody.empty()) {
      realTool("ps");
    } else {
      fakeTool("ps", c.psBody);
    }
    // A non-numeric, missing or zero pid, a failing ps, or a pid with no process each give the
    // status-error line and no log entry.
    expectOnlyLine(runReelkeep({"--status"}), kStatusError);
    EXPECT_EQ(logMessages(), std::vector<std::string>{"Application started"});
  }
}

// A status bar asks again every second: a process table that doesn't answer is
// reported within its time, and a search that did not finish says nothing of recorders.
TEST_F(StatusMode, ProcessTableThatDoesNotAnswerGivesTheStatusErrorLine) {
  // About 400 × 0.05 s, roughly 20 s, far beyond the three seconds the run is allowed below.
  const std::string wedged = "i=0; while [ $i -lt 400 ]; do /bin/sleep 0.05; i=$((i+1)); done";
  struct Case {
    const char* name;
    std::string pgrep, ps;
  } cases[] = {
      {"pgrep", wedged, "exit 1"},
      {"ps", "echo " + std::to_string(getpid()), wedged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeTool("pgrep", c.pgrep);
    fakeTool("ps", c.ps);
    auto begun = std::chrono::steady_clock::now();
    expectOnlyLine(runReelkeep({"--status"}), kStatusError);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
  }
}

TEST_F(StatusMode, TwoRecordersGiveTheStatusErrorLine) {
  realTool("pgrep");
  realTool("ps");
  // Two live wf-recorder processes give pgrep two pids, which status mode reports as an error
  // rather than picking one.
  Recorder first(root + "/first"), second(root + "/second");
  expectOnlyLine(runReelkeep({"--status"}), kStatusError);
}

TEST_F(StatusMode, RunningRecorderGivesTheRecordingLineInAnyZone) {
  realTool("pgrep");
  realTool("ps");
  Recorder recorder(root + "/recorder");
  // The real ps prints in the run's zone and the parser reads in the same zone, so the elapsed
  // time stays below ten seconds whatever TZ is set.
  for (const char* zone : {"UTC0", "IST-5:30"}) {
    SCOPED_TRACE(zone);
    blackbox::RunResult result = runReelkeep({"--status"}, {{"TZ", zone}});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_THAT(shownIn(result.out), testing::MatchesRegex("00:0[0-9]"));
    EXPECT_EQ(result.out, recordingLine(shownIn(result.out)) + "\n");
  }
}

TEST_F(StatusMode, ShowsMinutesAndSecondsSinceTheStart) {
  fakeTool("pgrep", "echo 4242");
  struct Case {
    const char* name;
    long startsIn;  // seconds from now; negative is in the past
    const char* zone;
    long eastOfUtc;
    std::set<std::string> shown;  // the clock may tick once or twice while the run starts
  } cases[] = {
      {"two minutes ago", -125, "UTC0", 0, {"02:05", "02:06"}},
      {"an hour and two minutes ago", -3725, "UTC0", 0, {"02:05", "02:06"}},
      {"just past the hour", -3601, "UTC0", 0, {"00:01", "00:02"}},
      {"ahead of the clock", 65, "UTC0", 0, {"-1:-5", "-1:-4", "-1:-3"}},
      {"half an hour east of UTC", -125, "IST-5:30", 19800, {"02:05", "02:06"}},
      {"summer time half an hour ahead, all year", -125, "XST0XDT-0:30,0/0,J365/25", 1800,
       {"02:05", "02:06"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is the start's wall clock in the case's zone, matching the TZ given to the run. So
    // 3725 s ago shows 02:05 with the hour dropped, and 65 s ahead shows -1:-5.
    fakePs(lstart(std::time(nullptr) + c.startsIn, c.eastOfUtc));
    blackbox::RunResult result = runReelkeep({"--status"}, {{"TZ", c.zone}});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(c.shown.contains(shownIn(result.out))) << result.out;
    EXPECT_EQ(result.out, recordingLine(shownIn(result.out)) + "\n");
  }
  // Every run must call ps and pgrep with exactly these arguments, with the pid taken from pgrep's
  // output.
  std::vector<std::vector<std::string>> psArgs, pgrepArgs;
  for (const blackbox::Call& call : callsTo("ps")) psArgs.push_back(call.args);
  for (const blackbox::Call& call : callsTo("pgrep")) pgrepArgs.push_back(call.args);
  EXPECT_THAT(psArgs, testing::Each(std::vector<std::string>{"-o", "lstart=", "-p", "4242"}));
  EXPECT_THAT(pgrepArgs, testing::Each(std::vector<std::string>{"-x", "wf-recorder"}));
}

TEST_F(StatusMode, ReadsADayBelowTenAfterTwoSpaces) {
  fakeTool("pgrep", "echo 4242");
  fakePs("Mon Mar  4 09:07:02 2024");
  constexpr std::time_t kStart = 1709543222;  // 2024-03-04 09:07:02 UTC
  std::time_t before = std::time(nullptr);
  blackbox::RunResult result = runReelkeep({"--status"}, {{"TZ", "UTC0"}});
  std::time_t after = std::time(nullptr);
  std::set<std::string> expected;
  // Each second from before the run to one past its end is allowed, since the run reads the clock
  // at some point in between.
  for (std::time_t now = before; now <= after + 1; ++now) {
    expected.insert(recordingLine(shownFor(now - kStart)) + "\n");
  }
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(expected.contains(result.out)) << result.out;
}

TEST_F(StatusMode, ForeignNamesGiveTheDurationErrorLineAndOneLogEntry) {
  fakeTool("pgrep", "echo 4242");
  struct Case {
    const char* printed;
    const char* logged;
  } cases[] = {
      {"Mo Mär  4 09:07:02 2024",
       R"(Error parsing time: invalid weekday "Mo", Time string: 'Mo Mär  4 09:07:02 2024')"},
      {"  Mon Mär  4 09:07:02 2024  ",
       R"(Error parsing time: invalid month "Mär", Time string: 'Mon Mär  4 09:07:02 2024')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    fs::remove(blackbox::kLogPath);
    fakePs(c.printed);
    // Text that fails to parse gives the duration-error line and one log entry. Leading and
    // trailing spaces are trimmed both before parsing and in the logged string, so the second case
    // fails on the month.
    expectOnlyLine(runReelkeep({"--status"}), kDurationError);
    EXPECT_EQ(logMessages(), (std::vector<std::string>{"Application started", c.logged}));
  }
}

}  // namespace
