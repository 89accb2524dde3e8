// The lock file's content rule: a decimal process id with white space around it;
// what the lock file is written with reads back as the same id.
#include <string>

#include "capture/lockfile.h"
#include "fuzz_support.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 128) return 0;
  std::string_view input = fuzz::asText(data, size);
  Expected<std::int64_t> pid = capture::lockFilePid(input);
  Expected<std::int64_t> direct = text::parseInt(text::trim(input));
  fuzz::require(pid.has_value() == direct.has_value(), "the decimal rule on the trimmed text");
  if (!pid) {
    fuzz::require(pid.error().message == direct.error().message, "the same reason");
    return 0;
  }
  fuzz::require(*pid == *direct, "the same id");
  fuzz::require(capture::lockFilePid(std::to_string(*pid)) == *pid,
                "the written form reads back");
  fuzz::require(capture::lockFilePid(" \n" + std::to_string(*pid) + "\n") == *pid,
                "white space around it is ignored");
  return 0;
}
