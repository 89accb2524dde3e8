/*
 * Table test for capture::trayIndicatorRecorder: given a NUL-joined command line, it must yield
 * the pid from the indicator's kill -INT command, and nothing when any other part differs.
 */
#include "capture/tray.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each argument is followed by a NUL, so {"a","b"} gives "a\0b\0".
std::string cmdline(std::initializer_list<std::string> args) {
  std::string joined;
  for (const std::string& arg : args) joined += arg + '\0';
  return joined;
}

TEST(TrayIndicatorRecorder, RecognisesOnlyOurIndicator) {
  const std::string image = "--image=media-record";
  const std::string label = "--text=Recording in progress. Click to stop.";
  struct Case {
    std::string cmdline;
    std::optional<std::int64_t> recorder;
  } cases[] = {
      {cmdline({"yad", "--notification", image, label, "--command=kill -INT 4242"}), 4242},
      {cmdline({"/bin/sh", "/t/bin/yad", "--notification", image, label,
                "--command=kill -INT 7"}),
       7},
      {cmdline({"/usr/bin/yad", "--notification", image, label, "--command=kill -INT 7"}), 7},
      {cmdline({"yad", "--notification", image, label, "--command=kill -INT 7 8"}), {}},
      {cmdline({"yad", "--notification", image, label, "--command=kill -TERM 7"}), {}},
      {cmdline({"yad", "--notification", image, "--text=Other", "--command=kill -INT 7"}), {}},
      {cmdline({"other", "--notification", image, label, "--command=kill -INT 7"}), {}},
      {cmdline({"--notification", image, label, "--command=kill -INT 7"}), {}},
      {cmdline({"yad", "--notification", image, label, "--command=kill -INT 7", "x"}), {}},
      {"", {}},
  };
  // yad is accepted by bare name, by absolute path or run through a shell script. Two pids,
  // another signal, label or program, no program name, a trailing argument or an empty line give
  // nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(capture::trayIndicatorRecorder(c.cmdline), c.recorder) << c.cmdline;
  }
}

}  // namespace
