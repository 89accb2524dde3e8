#pragma once

#include <cstdint>
#include <ctime>

namespace status {

/// The part of an elapsed time a status bar shows; hours are dropped.
struct MinutesSeconds {
  int minutes = 0;
  int seconds = 0;
};

/// Whole seconds from `start` to `now`, truncated toward zero (negative when `start`
/// lies ahead of `now`).
std::int64_t elapsedSeconds(std::time_t start, const std::timespec& now);

/// Minutes and seconds of `wholeSeconds` modulo an hour; both take the sign of
/// `wholeSeconds`, so -65 gives -1 and -5.
MinutesSeconds minutesAndSeconds(std::int64_t wholeSeconds);

}  // namespace status
