#include "support/blackbox.h"

using testing::Contains;

namespace {

class UnexpectedFailure : public blackbox::Fixture {};

// Memory that runs out where nothing expects it (here, taking in a process search
// that never stops printing) ends the run like every other: logged, status 0.
TEST_F(UnexpectedFailure, IsLoggedAndTheRunEndsNormally) {
#ifdef REELKEEP_SANITIZE
  GTEST_SKIP() << "the sanitizers reserve terabytes of address space, so no limit fits";
#endif
  installUsualTools();
  fakeTool("pgrep", "exec /usr/bin/head -c 2000000000 /dev/zero");
  // Small enough that the output exhausts it long before the search's time limit.
  launcher = {"/usr/bin/prlimit", "--as=67108864", "--"};
  blackbox::RunResult result = runReelkeep();
  EXPECT_EQ(result.exitStatus, 0) << "killed by signal " << result.killedBy;
  EXPECT_THAT(logMessages(), Contains("Unexpected failure: std::bad_alloc"));
}

}  // namespace
