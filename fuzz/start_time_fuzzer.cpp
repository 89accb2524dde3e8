// The start-time parser (the process list's "Mon Mar  4 09:07:02 2024"): whatever it
// accepts names a real date and time, and the time it gives is that date and time
// (read in UTC here).
#include <array>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "status/starttime.h"
#include "text.h"

namespace {

// Indexed by tm_mon, which counts from 0 for January, so the parsed month can be compared with the
// input's month field as text.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Splits on single blanks and drops the empty pieces, so the padded day in "Mar  4" gives the
// field "4".
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> result;
  for (std::string_view field : text::split(s, ' ')) {
    if (!field.empty()) result.push_back(field);
  }
  return result;
}

// Only called on fields of an accepted input; a field that is not decimal stops the run through
// value().
int number(std::string_view digits) { return static_cast<int>(text::parseInt(digits).value()); }

}  // namespace

// Runs once before any input, so the parser reads times in UTC and gmtime_r splits them back into
// the same fields.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 128) return 0;
  std::string_view input = fuzz::asText(data, size);
  Expected<std::time_t> parsed = status::parseStartTime(input);
  if (!parsed) {
    fuzz::require(!parsed.error().message.empty(), "a failure says why");
    return 0;
  }
  std::vector<std::string_view> got = fields(input);
  // "Mon Mar  4 09:07:02 2024" gives Mon, Mar, 4, 09:07:02 and 2024; a leading blank would vanish
  // in fields(), hence the separate check.
  fuzz::require(got.size() == 5 && !input.starts_with(' '), "five fields, nothing before");
  std::tm when{};
  fuzz::require(::gmtime_r(&*parsed, &when) != nullptr, "a representable time");
  std::vector<std::string_view> clock = text::split(got[3], ':');
  fuzz::require(clock.size() == 3, "h:mm:ss");
  fuzz::require(kMonths[static_cast<std::size_t>(when.tm_mon)] == got[1], "same month");
  // A date such as Feb 30 that rolled over into March would change the day here, so any accepted
  // date must be a real one.
  fuzz::require(when.tm_mday == number(got[2]), "same day (no day rolls over)");
  fuzz::require(when.tm_year + 1900 == number(got[4]), "same year");
  fuzz::require(when.tm_hour == number(clock[0]) && when.tm_min == number(clock[1]) &&
                    when.tm_sec == number(clock[2]),
                "same time of day");
  return 0;
}
