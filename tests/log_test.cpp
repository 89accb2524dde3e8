/*
 * Tests logger::formatEntry, which turns a broken-down time and a message into "YYYY/MM/DD
 * HH:MM:SS message" ending in exactly one line feed.
 */
#include "log.h"

#include <gtest/gtest.h>

namespace {

// Converts calendar values to std::tm offsets: years since 1900 and months from 0. All other
// fields stay zero.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// A trailing line feed isn't doubled, and an empty message keeps the space. Year 999 is padded to
// "0999", while 12345 prints whole.
TEST(LogEntry, HeaderThenMessageThenOneLineFeed) {
  struct Case {
    std::tm time;
    std::string message, entry;
  } cases[] = {
      {at(2024, 3, 5, 9, 7, 2), "Cache warmed", "2024/03/05 09:07:02 Cache warmed\n"},
      {at(2024, 12, 31, 23, 59, 59), "ends\n", "2024/12/31 23:59:59 ends\n"},
      {at(2024, 1, 1, 0, 0, 0), "", "2024/01/01 00:00:00 \n"},
      {at(2024, 1, 1, 0, 0, 0), "two\nlines", "2024/01/01 00:00:00 two\nlines\n"},
      {at(999, 1, 1, 0, 0, 0), "x", "0999/01/01 00:00:00 x\n"},
      {at(12345, 1, 1, 0, 0, 0), "x", "12345/01/01 00:00:00 x\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(logger::formatEntry(c.time, c.message), c.entry);
}

}  // namespace
