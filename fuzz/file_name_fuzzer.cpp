// The name dialog's answer rules: an empty (or all-blank) answer keeps the offered
// name; any other gives the trimmed answer, ending in ".mp4" exactly once more at most.
#include <string>

#include "finish/filename.h"
#include "fuzz_support.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return 0;
  std::string_view rest = fuzz::asText(data, size);
  std::string_view answer = fuzz::takePiece(rest);
  std::string_view offered = rest.empty() ? "2024-03-04_09-07-02.mp4" : rest;
  std::string name = finish::filenameFromAnswer(answer, offered);
  std::string_view trimmed = text::trim(answer);
  if (trimmed.empty()) {
    fuzz::require(name == offered, "a blank answer keeps the offered name");
    return 0;
  }
  fuzz::require(name.ends_with(".mp4"), "ends in .mp4");
  fuzz::require(name.starts_with(trimmed), "the trimmed answer first");
  fuzz::require(name == trimmed || name.size() == trimmed.size() + 4, "at most the suffix added");
  fuzz::require(finish::filenameFromAnswer(name, offered) == name || text::trim(name) != name,
                "an accepted name stays as it is");
  return 0;
}
