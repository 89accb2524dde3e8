#pragma once

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <utility>

/// A descriptor that is closed exactly once: when its owner goes, whatever path
/// (an early return, an exception) leads there.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

  /// Hands the descriptor over; the owner no longer closes it.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

  /// Closes now, with close()'s own result (0, or -1 with errno), for a file whose
  /// last write may only fail there.
  int close() { return ::close(release()); }

  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct CloseDirectory {
  void operator()(DIR* stream) const { ::closedir(stream); }
};

/// A directory stream that is closed when its owner goes.
using DirectoryStream = std::unique_ptr<DIR, CloseDirectory>;
