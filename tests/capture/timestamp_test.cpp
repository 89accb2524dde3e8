/*
 * Checks that capture::formatTimestamp prints year-month-day_hour-minute-second with every field
 * padded to two digits and hours on a 24-hour clock.
 */
#include <gtest/gtest.h>

#include "capture/start.h"

namespace {

TEST(Timestamp, TwentyFourHourClockWithTwoDigitFields) {
  std::tm evening{};
  evening.tm_year = 2026 - 1900;
  evening.tm_mon = 0;
  evening.tm_mday = 1;
  evening.tm_hour = 21;
  EXPECT_EQ(capture::formatTimestamp(evening), "2026-01-01_21-00-00");

  std::tm morning{};
  morning.tm_year = 2025 - 1900;
  // tm_mon counts from zero, so 2 is March.
  morning.tm_mon = 2;
  morning.tm_mday = 14;
  morning.tm_hour = 9;
  morning.tm_min = 5;
  morning.tm_sec = 7;
  EXPECT_EQ(capture::formatTimestamp(morning), "2025-03-14_09-05-07");
}

}  // namespace
