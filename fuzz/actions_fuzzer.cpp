// The action list's answer: the first row name it contains, in the order open,
// upload, both, decides; any other answer chooses nothing.
#include <string>

#include "build_config.h"
#include "finish/actions.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256) return 0;
  std::string_view answer = fuzz::asText(data, size);
  finish::Actions chosen = finish::chooseActions(answer);
  const std::string upload = std::string("Upload to ") + std::string(build_config::kUploadHost);
  bool open = answer.find("Open Recording") != std::string_view::npos;
  bool uploadRow = answer.find(upload) != std::string_view::npos;
  bool both = answer.find("Both Open and Upload") != std::string_view::npos;
  fuzz::require(chosen.open == (open || (!uploadRow && both)), "open when asked");
  fuzz::require(chosen.upload == (!open && (uploadRow || both)), "upload when asked");
  return 0;
}
