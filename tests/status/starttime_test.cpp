/*
 * Tests status::parseStartTime, which reads text in the layout ps prints for a start time and
 * returns seconds since the epoch, taking the text as local time. ScopedZone sets TZ for one block
 * so zone handling can be checked. Each rejected layout must give one exact message that names the
 * field that failed.
 */
#include "status/starttime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "text.h"

namespace {

// Sets TZ for one test and puts the previous value back afterwards.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    // Records whether TZ was set at all, so the destructor can unset it rather than leave it
    // empty.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // tzset after each change makes the C library reread TZ; without it, later conversions would
  // keep the previous zone.
  ~ScopedZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> previous_;
};

constexpr std::time_t kMarch4 = 1709543222;  // 2024-03-04 09:07:02 UTC

TEST(ParseStartTime, ReadsTheLayoutsPsPrints) {
  // UTC0 makes local time equal UTC, so each text maps straight to the epoch seconds given.
  ScopedZone utc("UTC0");
  struct Case {
    const char* text;
    std::time_t expected;
  } cases[] = {
      {"Mon Mar  4 09:07:02 2024", kMarch4},
      {"Mon Mar 4 09:07:02 2024", kMarch4},
      {"Mon Mar 04 09:07:02 2024", kMarch4},
      {"Mon   Mar    4     9:07:02   2024", kMarch4},
      {"Fri Mar  4 09:07:02 2024", kMarch4},  // the weekday need not match the date
      {"Thu Feb 29 23:59:59 2024", 1709251199},
      {"Sat Jan  1 00:00:00 2000", 946684800},
      {"Wed Dec 31 23:59:59 1969", -1},  // the one second mktime also uses for errors
  };
  // Runs of spaces, a day with or without a leading zero, and a one-digit hour are all accepted.
  // -1 must come back as a result, not an error.
  for (const Case& c : cases) {
    Expected<std::time_t> parsed = status::parseStartTime(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(ParseStartTime, ReadsTheTextInTheLocalZone) {
  {
    ScopedZone india("IST-5:30");
    // Five and a half hours ahead of UTC: the same wall-clock text is 5*3600 + 1800 = 19800
    // seconds earlier as an instant.
    EXPECT_EQ(status::parseStartTime("Mon Mar  4 09:07:02 2024"), kMarch4 - 5 * 3600 - 1800);
  }
  {
    // Summer time all year, half an hour ahead of standard time: whether it applies
    // must come from the zone's rules.
    ScopedZone alwaysSummer("XST0XDT-0:30,0/0,J365/25");
    // Only a conversion that applies the zone's summer rule yields kMarch4 - 1800; treating the
    // text as standard time would yield kMarch4 itself.
    EXPECT_EQ(status::parseStartTime("Mon Mar  4 09:07:02 2024"), kMarch4 - 1800);
  }
}

TEST(ParseStartTime, RejectsOtherLayoutsNamingWhatCouldNotBeRead) {
  ScopedZone utc("UTC0");
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "missing weekday"},
      {" Mon Mar  4 09:07:02 2024", "unexpected space before the weekday"},
      {"Mo Mär  4 09:07:02 2024", R"(invalid weekday "Mo")"},
      {"Mon Mär  4 09:07:02 2024", R"(invalid month "Mär")"},
      {"mon Mar  4 09:07:02 2024", R"(invalid weekday "mon")"},
      {"Mon March  4 09:07:02 2024", R"(invalid month "March")"},
      {"Mon\tMar  4 09:07:02 2024", R"(invalid weekday "Mon\tMar")"},
      {"Mon Mar", "missing day of month"},
      {"Mon Mar 104 09:07:02 2024", R"(invalid day of month "104")"},
      {"Mon Mar +4 09:07:02 2024", R"(invalid day of month "+4")"},
      {"Mon Mar 0 09:07:02 2024", "day 0 does not exist in Mar 2024"},
      {"Mon Mar 32 09:07:02 2024", "day 32 does not exist in Mar 2024"},
      {"Wed Feb 29 09:07:02 2023", "day 29 does not exist in Feb 2023"},
      {"Mon Mar  4", "missing time of day"},
      {"Mon Mar  4 09:07 2024", R"(invalid time of day "09:07")"},
      {"Mon Mar  4 9:7:02 2024", R"(invalid time of day "9:7:02")"},
      {"Mon Mar  4 009:07:02 2024", R"(invalid time of day "009:07:02")"},
      {"Mon Mar  4 09:07:02:00 2024", R"(invalid time of day "09:07:02:00")"},
      {"Mon Mar  4 24:00:00 2024", R"(time of day out of range: "24:00:00")"},
      {"Mon Mar  4 09:60:00 2024", R"(time of day out of range: "09:60:00")"},
      {"Mon Mar  4 09:07:60 2024", R"(time of day out of range: "09:07:60")"},
      {"Mon Mar  4 09:07:02", "missing year"},
      {"Mon Mar  4 09:07:02 24", R"(invalid year "24")"},
      {"Mon Mar  4 09:07:02 20245", R"(invalid year "20245")"},
      {"Mon Mar  4 09:07:02 2024 CET", R"(unexpected text after the year: " CET")"},
      {"Mon Mar  4 09:07:02 2024 ", R"(unexpected text after the year: " ")"},
      {"Mon Mar  4 09:07:02 2024\n", R"(invalid year "2024\n")"},
  };
  // The error names the first field that fails, in reading order, quoting the text as read. A tab
  // is no separator, so "Mon\tMar" is one weekday, and a trailing newline spoils the year. The day
  // is checked against its month and year, so Feb 29 fails in 2023.
  for (const Case& c : cases) {
    Expected<std::time_t> parsed = status::parseStartTime(c.text);
    ASSERT_FALSE(parsed) << text::quote(c.text);
    EXPECT_EQ(parsed.error().message, c.error) << text::quote(c.text);
  }
}

}  // namespace
