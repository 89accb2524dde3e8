#include "status/elapsed.h"

namespace status {

std::int64_t elapsedSeconds(std::time_t start, const std::timespec& now) {
  // Kept in whole seconds plus a fraction, so no start time can overflow a count of
  // nanoseconds. A negative difference with a fraction lies closer to zero.
  std::int64_t whole = static_cast<std::int64_t>(now.tv_sec) - static_cast<std::int64_t>(start);
  return whole < 0 && now.tv_nsec > 0 ? whole + 1 : whole;
}

MinutesSeconds minutesAndSeconds(std::int64_t wholeSeconds) {
  // Integer division truncates toward zero and the remainder takes the dividend's sign.
  return {static_cast<int>(wholeSeconds / 60 % 60), static_cast<int>(wholeSeconds % 60)};
}

}  // namespace status
