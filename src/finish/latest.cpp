#include "finish/latest.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string_view>
#include <vector>

#include "log.h"
#include "names.h"
#include "owners.h"
#include "text.h"

namespace finish {
namespace {


// The start of year 1, UTC, in seconds since 1970: earlier than any real file.
constexpr std::timespec kZeroInstant{-62135596800, 0};

struct Entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

// Every entry but "." and "..", sorted by name in byte order. Fails when the
// directory can't be opened or the listing breaks off part-way.
Expected<std::vector<Entry>> listDirectory(const std::string& dir) {
  DirectoryStream stream(::opendir(dir.c_str()));
  if (!stream) return failOn("open", dir, errno);
  std::vector<Entry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back({std::string(name), entry->d_type});
  }
  if (int err = errno; err != 0) return failOn("readdirent", dir, err);
  std::ranges::sort(entries, {}, &Entry::name);
  return entries;
}

bool isDirectory(const std::string& dir, const Entry& entry) {
  if (entry.type != DT_UNKNOWN) return entry.type == DT_DIR;
  // Some file systems don't report types in the listing.
  struct stat info {};
  return ::lstat(text::joinPath({dir, entry.name}).c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

bool isLater(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

std::string getLatestRecording() {
  std::string dir = names::saveDirPath();
  Expected<std::vector<Entry>> entries = listDirectory(dir);
  if (!entries) {
    logger::log("Failed to read save directory: " + entries.error().message);
    return "";
  }
  const Entry* latestFile = nullptr;
  std::timespec latestTime = kZeroInstant;
  for (const Entry& entry : *entries) {
    if (!text::endsWith(entry.name, names::kRecordingSuffix) || isDirectory(dir, entry)) continue;
    // A link counts with its own time; one that vanished since the listing is skipped.
    struct stat info {};
    if (::lstat(text::joinPath({dir, entry.name}).c_str(), &info) != 0) continue;
    if (!isLater(info.st_mtim, latestTime)) continue;
    latestFile = &entry;
    latestTime = info.st_mtim;
  }
  return latestFile ? text::joinPath({dir, latestFile->name}) : "";
}

}  // namespace finish
