/*
 * Gives each black-box test a temporary directory with a HOME and a one-entry PATH of fake tools,
 * runs the tool there, and reads back what it did. Each fake is a shell script that appends its
 * pid to root/pids and one record of its name and arguments to root/calls. calls() and callsTo()
 * parse those records, fakeIsRunning() finds the scripts in /proc, and TearDown kills those still
 * running from this directory. SetUp must run before every other member, since all paths hang off
 * root.
 */
#include "support/blackbox.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace blackbox {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool mayActAsAnyUser() {
  std::istringstream map(readFile("/proc/self/uid_map"));
  long inside = -1, outside = -1, count = 0;
  map >> inside >> outside >> count;
  return geteuid() == 0 && inside == 0 && outside == 0 && count == 4294967295L;
}

bool eventually(const std::function<bool()>& predicate, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The predicate is tried before the clock, so a condition that already holds returns true at
  // once; once the deadline has passed, one more false result ends the wait.
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void Fixture::SetUp() {
  // Recorders and tray indicators outlive the run that started them. Adopting them
  // lets TearDown reap them, so no ended fake lingers in the process table as a
  // zombie that a later test's pgrep would list, whatever the machine's init does.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // Tests that call the tool's functions in-process need what the tool's start-up
  // sets: a write to a pipe whose reader has gone fails instead of killing us.
  signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/reelkeep-test-XXXXXX";
  // mkdtemp fills in the X's of pattern in place and creates the directory for its owner only.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root = pattern;
  home = root + "/home";
  binDir = root + "/bin";
  fs::create_directories(home);
  fs::create_directories(binDir);
  // The log and lock sit at fixed paths outside root, so whatever an earlier test left there is
  // cleared; a missing file is no error.
  std::error_code ignored;
  fs::remove_all(kLogPath, ignored);
  fs::remove_all(kLockPath, ignored);
}

void Fixture::TearDown() {
  // Fakes that stay alive (recorders, tray indicators) are ended here; a pid is
  // only signalled while its command line still names this test's directory.
  std::istringstream pids(readFile(root + "/pids"));
  for (pid_t pid; pids >> pid;) {
    std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    // Fakes run as /bin/sh with their script under root, so a pid since reused by an unrelated
    // process fails this check and is left alone.
    bool alive = cmdline.find(root) != std::string::npos;
    if (alive) kill(pid, SIGKILL);
    // A fake just killed is reaped with a blocking wait.
    waitpid(pid, nullptr, alive ? 0 : WNOHANG);  // at once for a process that isn't ours
  }
  // As child subreaper this process adopted whatever the runs left behind; this reaps each such
  // child that has already ended, without blocking.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  fs::remove_all(kLockPath, ignored);
}

void Fixture::fakeTool(const std::string& name, const std::string& body, bool captureStdin) {
  std::string path = binDir + "/" + name;
  // Within a record the name and each argument are joined by byte 0x1f, and the record ends with
  // 0x1e, so arguments holding spaces or newlines come back intact.
  std::string script =
      "#!/bin/sh\n"
      "echo $$ >> '" + root + "/pids'\n"
      "US=$(printf '\\037')\n"
      "rec='" + name + "'\n"
      "for a in \"$@\"; do rec=\"$rec$US$a\"; done\n"
      "printf '%s\\036' \"$rec\" >> '" + root + "/calls'\n" +
      (captureStdin ? "/bin/cat >> '" + root + "/stdin-" + name + "'\n" : "") + body + "\n";
  // If NAME is a symlink left by realTool, writing through it would open the machine's own binary,
  // so the old entry is removed first.
  fs::remove(path);
  writeFile(path, script);
  // Mode 0755 lets a run under launcherUser execute the fake too.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

void Fixture::realTool(const std::string& name) {
  for (std::string dir : {"/usr/bin/", "/bin/"}) {
    if (access((dir + name).c_str(), X_OK) == 0) {
      // create_symlink fails when the path exists, so a fake of that name is removed first.
      fs::remove(binDir + "/" + name);
      fs::create_symlink(dir + name, binDir + "/" + name);
      return;
    }
  }
  FAIL() << "no " << name << " on this machine";
}

void Fixture::installUsualTools() {
  for (const char* tool : {"wf-recorder", "slurp", "yad", "xdg-open", "notify-send"}) {
    fakeTool(tool);
  }
  realTool("pgrep");
  realTool("ps");
}

// Another user may not reach the build tree (a checkout under /root, say): that
// user runs a copy in the test's directory.
std::string Fixture::binaryFor(uid_t user) {
  if (user == 0) return REELKEEP_BINARY;
  std::string copy = root + "/reelkeep";
  if (!fs::exists(copy)) {
    fs::copy_file(REELKEEP_BINARY, copy);
    // mkdtemp made root owner-only; 0711 lets the other user pass through to the copy without
    // listing the directory.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
  return copy;
}

RunResult Fixture::runReelkeep(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env,
                               const std::vector<std::string>& unset) {
  // The environment starts empty: HOME and PATH, then the sanitizer options and TZ from the test's
  // own environment, then env overriding, then unset erasing, which can drop HOME or PATH as well.
  std::map<std::string, std::string> vars = {{"HOME", home}, {"PATH", binDir}};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"}) {
    if (const char* value = getenv(keep)) vars[keep] = value;
  }
  for (const auto& [key, value] : env) vars[key] = value;
  for (const std::string& key : unset) vars.erase(key);

  std::vector<std::string> envStrings;
  for (const auto& [key, value] : vars) envStrings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // execve does no PATH search, so a launcher's first word must be an absolute path; the binary
  // then becomes one of its arguments.
  std::vector<std::string> argStrings = launcher;
  argStrings.push_back(binaryFor(launcherUser));
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  sigset_t blocked;
  sigemptyset(&blocked);
  for (int sig : launcherBlocks) sigaddset(&blocked, sig);
  int outPipe[2], errPipe[2];
  // O_CLOEXEC keeps the pipes' own descriptors out of the exec'd program; dup2 onto 1 and 2 makes
  // copies without the flag, so only the standard streams survive.
  EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    // The distinct statuses tell failures apart in exitStatus: 126 for chdir, 125 for switching
    // user, 127 for execve.
    if (chdir(root.c_str()) != 0) _exit(126);
    // SetUp ignored SIGPIPE, and an ignored disposition survives execve, so it is reset before the
    // launcher's own ignores apply.
    signal(SIGPIPE, SIG_DFL);
    for (int sig : launcherIgnores) signal(sig, SIG_IGN);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    // Groups are dropped and the gid set before setuid, since a process that has given up root can
    // change neither.
    if (launcherUser != 0 && (setgroups(0, nullptr) != 0 || setgid(launcherUser) != 0 ||
                              setuid(launcherUser) != 0)) {
      _exit(125);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Each pipe reaches end-of-file only when every write end is closed, so the parent's copies must
  // go or the loop below never ends.
  close(outPipe[1]);
  close(errPipe[1]);

  RunResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Pipes already closed have fd -1, which poll skips and this check skips too.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else {
        // A read of 0 (end of file) or an error closes that pipe; the loop ends once both are
        // closed.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // For a signalled run exitStatus keeps its -1 and killedBy gets the signal.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.killedBy = WTERMSIG(status);
  return result;
}

std::vector<Call> Fixture::calls() const {
  std::vector<Call> found;
  std::string all = readFile(root + "/calls");
  size_t start = 0;
  // A trailing record without its 0x1e, from a fake still writing, is not returned; the record
  // pgrep 0x1f -f 0x1f x yields tool pgrep with args -f and x.
  for (size_t end; (end = all.find('\x1e', start)) != std::string::npos; start = end + 1) {
    std::string record = all.substr(start, end - start);
    Call call;
    size_t fieldStart = 0;
    bool first = true;
    for (;;) {
      size_t sep = record.find('\x1f', fieldStart);
      // When sep is npos, the length npos - fieldStart takes the rest of the record, which is
      // stored before the loop breaks.
      std::string field = record.substr(fieldStart, sep - fieldStart);
      if (first) {
        call.tool = field;
        first = false;
      } else {
        call.args.push_back(field);
      }
      if (sep == std::string::npos) break;
      fieldStart = sep + 1;
    }
    found.push_back(std::move(call));
  }
  return found;
}

std::vector<Call> Fixture::callsTo(const std::string& tool) const {
  std::vector<Call> found;
  // calls() returns a fresh vector, so its elements can be moved from.
  for (Call& call : calls()) {
    if (call.tool == tool) found.push_back(std::move(call));
  }
  return found;
}

bool Fixture::fakeIsRunning(const std::string& tool, const std::string& argument) const {
  const std::string script = binDir + "/" + tool;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    // Entries that are not processes have no cmdline file, read as empty, and match nothing.
    std::string cmdline = readFile(entry.path().string() + "/cmdline");
    std::vector<std::string> args;
    for (size_t start = 0, end; (end = cmdline.find('\0', start)) != std::string::npos;
         start = end + 1) {
      args.push_back(cmdline.substr(start, end - start));
    }
    auto has = [&](const std::string& arg) {
      return std::find(args.begin(), args.end(), arg) != args.end();
    };
    // The shebang makes the kernel run the script through /bin/sh with its path as an argument;
    // both it and argument must equal some element exactly.
    if (has(script) && has(argument)) return true;
  }
  return false;
}

std::string Fixture::stdinOf(const std::string& tool) const {
  return readFile(root + "/stdin-" + tool);
}

// True when the line starts with "YYYY/MM/DD hh:mm:ss ".
static bool hasEntryHeader(const std::string& line) {
  static constexpr char kShape[] = "dddd/dd/dd dd:dd:dd ";
  // kShape holds 20 characters plus its terminator, so lines shorter than 20 fail; each 'd' needs
  // a digit and every other position must match literally.
  if (line.size() < sizeof kShape - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kShape; ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
  }
  return true;
}

std::vector<std::string> Fixture::logMessages() const {
  std::vector<std::string> messages;
  std::istringstream log(readFile(kLogPath));
  for (std::string line; std::getline(log, line);) {
    if (hasEntryHeader(line)) {
      messages.push_back(line.substr(20));
    } else {
      // A line without a header continues the previous entry and is joined to it by a newline;
      // such a line before any entry fails the test and is dropped.
      EXPECT_FALSE(messages.empty()) << "log line without a header: " << line;
      if (!messages.empty()) messages.back() += "\n" + line;
    }
  }
  return messages;
}

}  // namespace blackbox
