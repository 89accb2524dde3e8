/*
 * Checks the recording line's text and the arithmetic that turns a start time and the current time
 * into the minutes and seconds it shows. The cases pin down truncation toward zero on negative
 * spans, the dropping of whole hours, and negative fields printed as they come.
 */
#include "status/elapsed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "status/lines.h"

namespace {

TEST(RecordingLine, ShowsMinutesAndSecondsPaddedToTwoCharacters) {
  EXPECT_EQ(status::recordingLine({2, 5}),
            R"({"text":" REC 02:05", "tooltip":"Recording in progress - Click to stop", )"
            R"("class":"recording", "alt":"recording"})");
  EXPECT_THAT(status::recordingLine({0, -5}), testing::StartsWith(R"({"text":" REC 00:-5",)"));
  EXPECT_THAT(status::recordingLine({-1, -15}), testing::StartsWith(R"({"text":" REC -1:-15",)"));
}

TEST(ElapsedTime, TruncatesTowardZeroAndDropsTheHours) {
  // One millisecond in nanoseconds, for tv_nsec.
  constexpr long kMs = 1'000'000;
  struct Case {
    const char* name;
    std::time_t start;
    std::timespec now;
    const char* shown;
  } cases[] = {
      {"just started", 1000, {1000, 0}, "00:00"},
      {"59.9 seconds", 1000, {1059, 900 * kMs}, "00:59"},
      {"1 h 2 min 5 s", 1000, {1000 + 3725, 0}, "02:05"},
      {"a breath short of an hour", 1000, {1000 + 3599, 999 * kMs}, "59:59"},
      {"exactly one hour", 1000, {1000 + 3600, 0}, "00:00"},
      {"start 5 s ahead", 1005, {1000, 0}, "00:-5"},
      {"start 4.5 s ahead", 1005, {1000, 500 * kMs}, "00:-4"},
      {"start 65 s ahead", 1065, {1000, 0}, "-1:-5"},
      {"start 1 h 1 min 5 s ahead", 1000 + 3665, {1000, 0}, "-1:-5"},
      {"start 2 s before the epoch", -2, {0, 0}, "00:02"},
  };
  // For example, start 1065 and now 1000 is -65 s, which shows as -1 minute and -5 seconds, each
  // field keeping the sign.
  for (const Case& c : cases) {
    status::MinutesSeconds elapsed =
        status::minutesAndSeconds(status::elapsedSeconds(c.start, c.now));
    EXPECT_THAT(status::recordingLine(elapsed),
                testing::StartsWith(std::string(R"({"text":" REC )") + c.shown + "\","))
        << c.name;
  }
}

}  // namespace
