/*
 * Answers questions about a process by reading its files under /proc: its start time, whether it
 * is a zombie, whether another user owns it, and its name. The parsers (startTicks, processState,
 * bootTime) work on text already read. The per-pid functions read the file and hand the text to
 * them, and both stat parsers split the line through fieldsAfterName. isZombie,
 * belongsToAnotherUser and processName turn any read or parse failure into false or nothing, while
 * processStartTime passes the error on.
 */
#include "capture/procfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fileio.h"
#include "text.h"

namespace capture {
namespace {

using std::chrono::system_clock;

// Counted from the state field, which is the first one after the command name.
constexpr std::size_t kStartTimeField = 19;

Expected<std::string> readProcFile(const std::string& path) {
  // Owner::anyone skips the file-owner check, since other users' processes must be readable too.
  Expected<fileio::FileContent> file = fileio::readWholeFile(path, fileio::Owner::anyone);
  if (!file) return std::unexpected(file.error());
  return std::move(file->bytes);
}

// The fields after the command name, which is in parentheses and may itself hold
// blanks and ")".
Expected<std::vector<std::string_view>> fieldsAfterName(std::string_view statLine) {
  std::size_t nameEnd = statLine.rfind(')');
  if (nameEnd == std::string_view::npos) return fail("no command name in process status");
  return text::split(text::trim(statLine.substr(nameEnd + 1)), ' ');
}

Expected<std::string> readStat(std::int64_t pid) {
  return readProcFile(text::concat("/proc/", std::to_string(pid), "/stat"));
}

}  // namespace

Expected<std::int64_t> startTicks(std::string_view statLine) {
  Expected<std::vector<std::string_view>> fields = fieldsAfterName(statLine);
  if (!fields) return std::unexpected(fields.error());
  // The state field is index 0 and the pid and name come before it, so index 19 is the 22nd field
  // of the line; a line with fewer than 20 fields after the name fails.
  if (fields->size() <= kStartTimeField) return fail("process status too short");
  return text::parseInt((*fields)[kStartTimeField]);
}

Expected<char> processState(std::string_view statLine) {
  Expected<std::vector<std::string_view>> fields = fieldsAfterName(statLine);
  if (!fields) return std::unexpected(fields.error());
  if (fields->front().size() != 1) return fail("no state in process status");
  return fields->front().front();
}

Expected<std::int64_t> bootTime(std::string_view procStat) {
  constexpr std::string_view kKey = "btime ";
  for (std::string_view line : text::split(procStat, '\n')) {
    if (line.starts_with(kKey)) return text::parseInt(text::trim(line.substr(kKey.size())));
  }
  return fail("no boot time in /proc/stat");
}

bool isZombie(std::int64_t pid) {
  Expected<std::string> status = readStat(pid);
  // A process whose stat can't be read, for example because it is gone, counts as no zombie.
  if (!status) return false;
  Expected<char> state = processState(*status);
  return state && *state == 'Z';
}

// The "Uid:" line holds the real, effective, saved and file-system user ids.
bool belongsToAnotherUser(std::int64_t pid) {
  Expected<std::string> status = readProcFile(text::concat("/proc/", std::to_string(pid), "/status"));
  if (!status) return false;
  constexpr std::string_view kKey = "Uid:";
  for (std::string_view line : text::split(*status, '\n')) {
    if (!line.starts_with(kKey)) continue;
    std::string_view ids = text::trim(line.substr(kKey.size()));
    // The ids are tab-separated, so "Uid:\t1000\t1000\t1000\t1000" trims to "1000\t1000..." and
    // the part before the first tab gives 1000.
    Expected<std::int64_t> realUser = text::parseInt(ids.substr(0, ids.find('\t')));
    // An id that doesn't parse also gives false.
    return realUser && *realUser != static_cast<std::int64_t>(::getuid());
  }
  return false;
}

std::optional<std::string> processName(std::int64_t pid) {
  Expected<std::string> name = readProcFile(text::concat("/proc/", std::to_string(pid), "/comm"));
  if (!name) return std::nullopt;
  // A trailing newline is dropped when present, so the name compares as plain text.
  if (name->ends_with('\n')) name->pop_back();
  return std::move(*name);
}

Expected<system_clock::time_point> processStartTime(std::int64_t pid) {
  Expected<std::string> status = readStat(pid);
  if (!status) return std::unexpected(status.error());
  Expected<std::int64_t> ticks = startTicks(*status);
  if (!ticks) return std::unexpected(ticks.error());
  Expected<std::string> systemStatus = readProcFile("/proc/stat");
  if (!systemStatus) return std::unexpected(systemStatus.error());
  Expected<std::int64_t> boot = bootTime(*systemStatus);
  if (!boot) return std::unexpected(boot.error());
  long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (ticksPerSecond <= 0) return fail("unknown clock tick rate");
  // Multiplying before dividing keeps fractions of a second: 12345 ticks at 100 per second give
  // 123450 ms, not 123 s.
  auto sinceBoot = std::chrono::milliseconds(*ticks * 1000 / ticksPerSecond);
  return system_clock::time_point(std::chrono::seconds(*boot)) + sinceBoot;
}

}  // namespace capture
