#include "status/starttime.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "text.h"

namespace status {
namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                        "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Takes the next field off `rest`, skipping the spaces before it; empty when none is left.
std::string_view takeField(std::string_view& rest) {
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  std::string_view field = rest.substr(0, std::min(rest.find(' '), rest.size()));
  rest.remove_prefix(field.size());
  return field;
}

template <std::size_t N>
std::optional<int> indexOf(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

// `field` as a number written with minDigits to maxDigits ASCII digits.
std::optional<int> digitsValue(std::string_view field, std::size_t minDigits,
                               std::size_t maxDigits) {
  if (field.size() < minDigits || field.size() > maxDigits) return std::nullopt;
  int value = 0;
  for (char ch : field) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  return value;
}

int daysInMonth(int month, int year) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 1 && leap ? 29 : kDays[static_cast<std::size_t>(month)];
}

std::unexpected<Error> unreadable(std::string_view what, std::string_view field) {
  if (field.empty()) return fail(text::concat("missing ", what));
  return fail(text::concat("invalid ", what, " ", text::quote(field)));
}

// Each reader below takes one field and fills its part of the calendar fields.

// Any of the seven names will do: the date decides the day, not the weekday.
Expected<void> readWeekday(std::string_view field, std::tm&) {
  if (!indexOf(kWeekdays, field)) return unreadable("weekday", field);
  return {};
}

Expected<void> readMonth(std::string_view field, std::tm& fields) {
  std::optional<int> month = indexOf(kMonths, field);
  if (!month) return unreadable("month", field);
  fields.tm_mon = *month;
  return {};
}

Expected<void> readDay(std::string_view field, std::tm& fields) {
  std::optional<int> day = digitsValue(field, 1, 2);
  if (!day) return unreadable("day of month", field);
  fields.tm_mday = *day;
  return {};
}

// "h:mm:ss" or "hh:mm:ss".
Expected<void> readClock(std::string_view field, std::tm& fields) {
  std::vector<std::string_view> parts = text::split(field, ':');
  if (parts.size() != 3) return unreadable("time of day", field);
  std::optional<int> hour = digitsValue(parts[0], 1, 2);
  std::optional<int> minute = digitsValue(parts[1], 2, 2);
  std::optional<int> second = digitsValue(parts[2], 2, 2);
  if (!hour || !minute || !second) return unreadable("time of day", field);
  if (*hour > 23 || *minute > 59 || *second > 59) {
    return fail(text::concat("time of day out of range: ", text::quote(field)));
  }
  fields.tm_hour = *hour;
  fields.tm_min = *minute;
  fields.tm_sec = *second;
  return {};
}

// Last, because only the year tells whether the day exists: mktime would quietly
// turn 30 February into a day of March.
Expected<void> readYear(std::string_view field, std::tm& fields) {
  std::optional<int> year = digitsValue(field, 4, 4);
  if (!year) return unreadable("year", field);
  if (fields.tm_mday < 1 || fields.tm_mday > daysInMonth(fields.tm_mon, *year)) {
    return fail(text::concat("day ", std::to_string(fields.tm_mday), " does not exist in ",
                             kMonths[static_cast<std::size_t>(fields.tm_mon)], " ", field));
  }
  fields.tm_year = *year - 1900;
  return {};
}

// Reads weekday, month, day, time and year into calendar fields, without the zone.
Expected<std::tm> readFields(std::string_view text) {
  if (text.starts_with(' ')) return fail("unexpected space before the weekday");
  std::tm fields{};
  std::string_view rest = text;
  for (auto read : {readWeekday, readMonth, readDay, readClock, readYear}) {
    Expected<void> done = read(takeField(rest), fields);
    if (!done) return std::unexpected(done.error());
  }
  if (!rest.empty()) return fail("unexpected text after the year: " + text::quote(rest));
  return fields;
}

}  // namespace

Expected<std::time_t> parseStartTime(std::string_view text) {
  Expected<std::tm> fields = readFields(text);
  if (!fields) return std::unexpected(fields.error());
  // Whether summer time applies is for the zone's rules to say, as it was when ps
  // formatted the time.
  fields->tm_isdst = -1;
  errno = 0;
  std::time_t when = std::mktime(&*fields);
  if (when == -1 && errno != 0) {
    return fail("cannot convert to local time: " + errnoText(errno));
  }
  return when;
}

}  // namespace status
