/*
 * Works out when a process started as a wall-clock time point by reading /proc. processStartTime
 * reads /proc/PID/stat and takes its start field through startTicks, which gives clock ticks after
 * boot. It then reads the boot time from /proc/stat through bootTime, in seconds since the epoch.
 * The ticks are turned into milliseconds at the system's tick rate and added to the boot time. Any
 * step that fails ends the call with that step's error.
 */
#include "capture/process_age.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fileio.h"
#include "text.h"

namespace capture {
namespace {

using std::chrono::system_clock;

// Counted from the state field, which is the first one after the command name.
constexpr std::size_t kStartTimeField = 19;

Expected<std::string> readProcFile(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs started later.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(pathError("open", path, errno));
  Expected<std::string> content = fileio::readAll(fd, path);
  ::close(fd);
  return content;
}

}  // namespace

Expected<std::int64_t> startTicks(std::string_view statLine) {
  // The command name is in parentheses and may itself hold blanks and ")".
  std::size_t nameEnd = statLine.rfind(')');
  if (nameEnd == std::string_view::npos) return fail("no command name in process status");
  // rfind takes the last ')' so that a name such as "a) b" can't shift the fields; in "42 (a) b) S
  // 1 ..." the split begins at "S".
  std::vector<std::string_view> fields = text::split(text::trim(statLine.substr(nameEnd + 1)), ' ');
  if (fields.size() <= kStartTimeField) return fail("process status too short");
  return text::parseInt(fields[kStartTimeField]);
}

Expected<std::int64_t> bootTime(std::string_view procStat) {
  constexpr std::string_view kKey = "btime ";
  for (std::string_view line : text::split(procStat, '\n')) {
    if (line.starts_with(kKey)) return text::parseInt(text::trim(line.substr(kKey.size())));
  }
  return fail("no boot time in /proc/stat");
}

Expected<system_clock::time_point> processStartTime(std::int64_t pid) {
  Expected<std::string> status = readProcFile(text::concat("/proc/", std::to_string(pid), "/stat"));
  if (!status) return std::unexpected(status.error());
  Expected<std::int64_t> ticks = startTicks(*status);
  if (!ticks) return std::unexpected(ticks.error());
  Expected<std::string> systemStatus = readProcFile("/proc/stat");
  if (!systemStatus) return std::unexpected(systemStatus.error());
  Expected<std::int64_t> boot = bootTime(*systemStatus);
  if (!boot) return std::unexpected(boot.error());
  long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (ticksPerSecond <= 0) return fail("unknown clock tick rate");
  auto sinceBoot = std::chrono::milliseconds(*ticks * 1000 / ticksPerSecond);
  return system_clock::time_point(std::chrono::seconds(*boot)) + sinceBoot;
}

}  // namespace capture
