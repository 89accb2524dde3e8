/*
 * Formats timestamped entries and appends them to the descriptor given to attach. Until then logFd
 * stays -1, and log returns before formatting anything.
 */
#include "log.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace logger {
namespace {

int logFd = -1;
std::mutex writeLock;

}  // namespace

void attach(int fd) { logFd = fd; }

std::string formatEntry(const std::tm& t, std::string_view message) {
  char header[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  int length = std::snprintf(header, sizeof header, "%04d/%02d/%02d %02d:%02d:%02d ",
                             t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                             t.tm_min, t.tm_sec);
  std::string entry(header, static_cast<std::size_t>(length));
  entry.append(message);
  // "done" gets a line feed added, "done\n" gets none, and an empty message gives the header plus
  // one line feed.
  if (message.empty() || message.back() != '\n') entry += '\n';
  return entry;
}

std::string stampedEntry(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return formatEntry(local, message);
}

void log(std::string_view message) {
  if (logFd < 0) return;
  std::string entry = stampedEntry(message);
  // Formatting happens outside the lock; only the write is serialized.
  std::lock_guard guard(writeLock);
  // One write per entry, so that concurrent runs appending to the file never interleave.
  [[maybe_unused]] ssize_t written = ::write(logFd, entry.data(), entry.size());
}

}  // namespace logger
