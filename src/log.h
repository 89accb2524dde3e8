#pragma once

#include <ctime>
#include <string>
#include <string_view>

/// The activity log: one line per entry, "YYYY/MM/DD hh:mm:ss MESSAGE".
namespace logger {

/// Sends every later entry to the descriptor `fd` (already open for appending).
void attach(int fd);

/// Writes one entry stamped with the current local time, in a single write.
/// A failed write is ignored; before attach() nothing is written.
void log(std::string_view message);

/// The bytes of one entry: header, message, and a line feed unless it already ends in one.
std::string formatEntry(const std::tm& localTime, std::string_view message);

/// formatEntry() with the current local time.
std::string stampedEntry(std::string_view message);

}  // namespace logger
