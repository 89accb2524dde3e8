#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "error.h"
#include "owners.h"

/// Whole reads and writes on a descriptor, retried after interruptions.
namespace fileio {

/// Reads to end-of-file; fails with "read NAME: REASON".
[[nodiscard]] Expected<std::string> readAll(int fd, std::string_view name);

/// Writes every byte, continuing after short writes; fails with "write NAME: REASON"
/// (a pipe whose reader has gone gives "broken pipe").
[[nodiscard]] Expected<void> writeAll(int fd, std::string_view bytes, std::string_view name);

/// Opens PATH with `flags` plus O_NONBLOCK, so that a planted FIFO can't hold us in
/// open(), and keeps it only when fstat calls it a regular file ("open PATH: not a
/// regular file" otherwise); O_NONBLOCK is cleared again before it is returned.
[[nodiscard]] Expected<Fd> openRegularFile(const std::string& path, int flags, mode_t mode = 0);

/// A file read whole, with what fstat said of it.
struct FileContent {
  std::string bytes;
  struct stat info;
};

enum class Owner { anyone, thisUser };

/// Opens PATH without following a symbolic link or waiting on a FIFO, reads it whole
/// and closes it. With Owner::thisUser another user's file is not read: "PATH: file
/// belongs to another user (uid N)". A missing file fails with code ENOENT.
[[nodiscard]] Expected<FileContent> readWholeFile(const std::string& path, Owner owner);

}  // namespace fileio
