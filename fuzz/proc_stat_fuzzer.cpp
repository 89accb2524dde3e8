// The process-status parsers behind the reused-id guard: a process can give itself
// any command name, blanks and ")" included, and still never moves the start-time
// field it is read from; the boot time is the "btime" line's value.
#include <string>

#include "capture/procfs.h"
#include "fuzz_support.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;
  std::string_view input = fuzz::asText(data, size);
  [[maybe_unused]] Expected<std::int64_t> anyTicks = capture::startTicks(input);
  [[maybe_unused]] Expected<std::int64_t> anyBoot = capture::bootTime(input);

  // The kernel cuts a command name to 15 bytes and keeps it free of NUL.
  std::string name(input.substr(0, std::min<std::size_t>(input.find('\0'), 15)));
  std::string line = "4242 (" + name +
                     ") S 1 4242 4242 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 987654 "
                     "1 2 3 4 5\n";
  fuzz::require(capture::startTicks(line) == 987654, "the start time whatever the name");
  std::string procStat = "cpu  1 2 3\n" + name + "\nbtime 1700000000\nprocesses 9\n";
  if (name.find("btime") == std::string::npos) {
    fuzz::require(capture::bootTime(procStat) == 1700000000, "the btime line");
  }
  return 0;
}
