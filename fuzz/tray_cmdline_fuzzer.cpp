// The tray command-line recogniser: any /proc command line is read without harm, and
// the command line the tool starts its indicator with is recognised, with its recorder
// id, whatever the dialog tool's path and whatever comes before it.
#include <string>

using namespace std::string_view_literals;

#include "capture/tray.h"
#include "fuzz_support.h"
#include "text.h"

namespace {

std::string indicatorCommandLine(std::string_view program, std::string_view recorder) {
  std::string cmdline;
  for (std::string_view arg : {program, std::string_view("--notification"),
                               std::string_view("--image=media-record"),
                               std::string_view("--text=Recording in progress. Click to stop.")}) {
    cmdline.append(arg).push_back('\0');
  }
  cmdline.append("--command=kill -INT ").append(recorder).push_back('\0');
  return cmdline;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return 0;
  std::string_view input = fuzz::asText(data, size);
  std::optional<std::int64_t> recorder = capture::trayIndicatorRecorder(input);
  if (recorder) {
    fuzz::require(input.ends_with("\0"sv), "arguments end in NUL");
    std::string_view tool = input.substr(0, input.rfind("\0--notification\0"sv));
    tool = tool.substr(tool.find_last_of('\0') + 1);
    tool = tool.substr(0, tool.find_last_not_of('/') + 1);
    fuzz::require(tool == "yad" || tool.ends_with("/yad"), "the dialog tool's notification");
  }

  // A command line of ours: the input's first piece is the recorder id, the second
  // an argument before the tool's name (a launcher's) and the tool's directory.
  std::string_view rest = input;
  std::string_view id = fuzz::takePiece(rest);
  std::string_view other = fuzz::takePiece(rest);
  std::string before = other.empty() ? "" : std::string(other) + '\0';
  std::string inDirectory = std::string(other) + "/yad";
  for (std::string_view program : {std::string_view("yad"), std::string_view(inDirectory)}) {
    std::string ours = before + indicatorCommandLine(program, std::to_string(size));
    fuzz::require(capture::trayIndicatorRecorder(ours) == static_cast<std::int64_t>(size),
                  "our own indicator is recognised");
    std::string withId = before + indicatorCommandLine(program, id);
    std::optional<std::int64_t> named = capture::trayIndicatorRecorder(withId);
    fuzz::require(named.has_value() == text::parseInt(id).has_value() &&
                      (!named || *named == *text::parseInt(id)),
                  "the id is read by the decimal rule");
  }
  return 0;
}
