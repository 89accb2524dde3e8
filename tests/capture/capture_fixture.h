#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/blackbox.h"

namespace capture_test {

/// The fixture for recorder tests. Recorders and tray indicators outlive the run that
/// started them; this test process adopts them (child subreaper) and reaps every fake
/// that ends, so a stopped recorder leaves the process table as it would on a desktop,
/// whatever the machine's init does with orphans.
class CaptureFixture : public blackbox::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    reaping = true;
    reaper = std::thread([this] {
      while (reaping) {
        for (pid_t pid : fakePids()) waitpid(pid, nullptr, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }

  void TearDown() override {
    reaping = false;
    reaper.join();
    std::vector<pid_t> fakes = fakePids();
    Fixture::TearDown();  // kills the fakes that are still alive
    for (pid_t pid : fakes) waitpid(pid, nullptr, 0);
    // Children of killed fakes (a /bin/sleep of a loop) end within a moment.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (waitpid(-1, nullptr, WNOHANG) >= 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::vector<pid_t> fakePids() const {
    std::vector<pid_t> pids;
    std::istringstream in(blackbox::readFile(root + "/pids"));
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }

  /// Tools for the start path: the audio question answers `audioExit`, the picker
  /// prints `area`, the recorder and the tray indicator stay alive. notify-send is a
  /// fake, and pgrep lists the recorders that are alive.
  void installRecorderTools(int audioExit = 1, const std::string& area = "10,20 300x200") {
    installUsualTools();
    fakeRecorder("wf-recorder");
    fakeTool("slurp", "printf '%s\\n' '" + area + "'");
    fakeTool("yad",
             "case \"$1\" in\n"
             "  --notification) while :; do /bin/sleep 0.05; done ;;\n"
             "  --question) exit " +
                 std::to_string(audioExit) +
                 " ;;\n"
                 "esac\n"
                 "exit 1");
    fakeTool("pgrep",
             "found=1\n"
             "for p in $(/bin/cat '" +
                 root +
                 "/recorders' 2>/dev/null); do\n"
                 "  if kill -0 \"$p\" 2>/dev/null; then echo \"$p\"; found=0; fi\n"
                 "done\n"
                 "exit $found");
  }

  /// A recorder stand-in called NAME. It notes its pid in recorders, and on SIGINT
  /// notes "int" in signals and ends, unless `ignoreInterrupt`.
  void fakeRecorder(const std::string& name, bool ignoreInterrupt = false) {
    std::string onInterrupt =
        ignoreInterrupt ? "''" : "'echo int >> \"" + root + "/signals\"; exit 0'";
    fakeTool(name, "echo $$ >> '" + root +
                       "/recorders'\n"
                       "trap " +
                       onInterrupt +
                       " INT\n"
                       ": > '" +
                       root +
                       "/ready-'$$\n"
                       "while :; do /bin/sleep 0.05; done");
  }

  /// Starts the fake NAME directly, as if an earlier run had started it, and returns
  /// once it is ready for signals.
  pid_t startFake(const std::string& name) {
    std::string program = binDir + "/" + name;  // no allocation after fork: threads run
    pid_t pid = fork();
    if (pid == 0) {
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_TRUE(blackbox::eventually([&] { return isReady(pid); })) << name << " never got ready";
    return pid;
  }

  bool isReady(pid_t pid) const {
    return access((root + "/ready-" + std::to_string(pid)).c_str(), F_OK) == 0;
  }

  /// The pid of a process that has ended and been reaped.
  static pid_t finishedPid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
  }

  static bool alive(pid_t pid) { return kill(pid, 0) == 0; }

  std::string signals() const { return blackbox::readFile(root + "/signals"); }

  /// The log's messages after "Application started".
  std::vector<std::string> runMessages() const {
    std::vector<std::string> messages = logMessages();
    if (!messages.empty() && messages.front() == "Application started") {
      messages.erase(messages.begin());
    }
    return messages;
  }

 private:
  std::thread reaper;
  std::atomic<bool> reaping{false};
};

/// The first `count` elements (fewer when there are fewer).
inline std::vector<std::string> firstOf(const std::vector<std::string>& all, std::size_t count) {
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size()))};
}

}  // namespace capture_test
