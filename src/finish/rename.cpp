/*
 * Renames the recording inside the save directory without ever replacing another file.
 * renameWithoutReplacing asks for RENAME_NOREPLACE and, on EINVAL, falls back to renameIfFree's
 * check-then-rename. giveRecordingName builds the target path and keeps the old path when renaming
 * fails.
 */
#include "finish/rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "log.h"
#include "names.h"
#include "text.h"

namespace finish {
namespace {

std::unexpected<Error> renameError(const std::string& from, const std::string& to, int err) {
  return failOn("rename", text::concat(from, " ", to), err);
}

// Compares device and inode numbers, so two hard links to one file count as the same.
bool isSameFile(const std::string& a, const std::string& b) {
  struct stat infoA {}, infoB {};
  return ::lstat(a.c_str(), &infoA) == 0 && ::lstat(b.c_str(), &infoB) == 0 &&
         infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

// For file systems that can't refuse to replace by themselves: check first.
Expected<void> renameIfFree(const std::string& from, const std::string& to) {
  struct stat info {};
  // This uses lstat, so even a dangling symbolic link at `to` counts as taken.
  if (::lstat(to.c_str(), &info) == 0) return renameError(from, to, EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return renameError(from, to, errno);
  return {};
}

}  // namespace

Expected<void> renameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  int err = errno;
  // Two names of one file: a plain rename would succeed and change nothing.
  if (err == EEXIST && isSameFile(from, to)) return {};
  if (err == EINVAL) return renameIfFree(from, to);
  return renameError(from, to, err);
}

std::string giveRecordingName(const std::string& latestFile, const std::string& newFilename) {
  std::string newPath = text::joinPath({names::saveDirPath(), newFilename});
  // An unchanged name, as after a cancelled name dialog, needs no rename: both paths then name the
  // same file.
  if (newFilename == text::baseName(latestFile)) return newPath;
  if (Expected<void> renamed = renameWithoutReplacing(latestFile, newPath); !renamed) {
    logger::log("Failed to rename file: " + renamed.error().message);
    // The old path still names the recording, so the later actions work on a file that exists.
    return latestFile;
  }
  return newPath;
}

}  // namespace finish
