#include "support/blackbox.h"

namespace {

class Dispatch : public blackbox::Fixture {};

// With no required tool installed a toggle run announces the missing tools, while a
// status run skips that check: the notification tells which mode ran.
TEST_F(Dispatch, OnlyAnExactFirstStatusArgumentSelectsStatusMode) {
  fakeTool("notify-send");
  struct Case {
    std::vector<std::string> args;
    bool statusMode;
  } cases[] = {
      {{"--status"}, true},
      {{"--status", "extra"}, true},
      {{}, false},
      {{"extra", "--status"}, false},
      {{"--STATUS"}, false},
      {{"--status=1"}, false},
      {{"-status"}, false},
      {{"--status "}, false},
      {{""}, false},
  };
  for (const Case& c : cases) {
    std::string shown = testing::PrintToString(c.args);
    size_t before = callsTo("notify-send").size();
    blackbox::RunResult result = runReelkeep(c.args);
    EXPECT_EQ(result.exitStatus, 0) << shown;
    EXPECT_EQ(callsTo("notify-send").size() == before, c.statusMode) << shown;
  }
}

}  // namespace
