#include "upload/multipart.h"

#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "text.h"

namespace upload {
namespace {

constexpr std::size_t kBoundaryBytes = 30;
// Bytes of a body besides the file name and the file's content.
constexpr std::size_t kBodyOverhead = 232;
constexpr std::string_view kCrlf = "\r\n";
// A file larger than its size said at the start (still being written) grows the
// body in steps of at least this.
constexpr std::size_t kGrowthStep = std::size_t{1} << 20;

Expected<void> fillRandom(std::array<unsigned char, kBoundaryBytes>& bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    int err = errno;
    if (got < 0 && err == EINTR) continue;
    if (got < 0) return fail("getrandom: " + errnoText(err), err);
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

// Reads once into the spare room of `body`, without zero-filling it first: 0 at
// end-of-file, -1 with `err` set on error.
ssize_t readIntoSpareRoom(std::string& body, int fd, int& err) {
  ssize_t got = -1;
  std::size_t used = body.size();
  body.resize_and_overwrite(body.capacity(), [&](char* data, std::size_t room) {
    do {
      got = ::read(fd, data + used, room - used);
    } while (got < 0 && errno == EINTR);
    err = errno;
    return used + static_cast<std::size_t>(got > 0 ? got : 0);
  });
  return got;
}

// Filling a fresh buffer of hundreds of megabytes costs a page fault per 4 KiB, which
// made reading a recording slower than sending it; huge pages need one per 2 MiB.
// Only a hint: where it is refused, nothing changes.
void preferHugePages(std::string& body) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  auto begin = reinterpret_cast<std::uintptr_t>(body.data());
  std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  std::uintptr_t last = (begin + body.capacity()) & ~(kHugePage - 1);
  if (last <= first) return;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// A recording may be larger than the memory we can have: running out is an error
// like any failed read, never an abort.
template <class Fill>
Expected<void> withMemoryFor(std::string_view path, Fill fill) {
  try {
    return fill();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return failOn("read", path, ENOMEM);
}

Expected<void> appendUntilEnd(std::string& body, int fd, std::string_view path) {
  for (;;) {
    if (body.size() == body.capacity()) {
      body.reserve(body.size() + std::max(body.size() / 2, kGrowthStep));
    }
    int err = 0;
    ssize_t got = readIntoSpareRoom(body, fd, err);
    if (got == 0) return {};
    if (got < 0) return failOn("read", path, err);
  }
}

}  // namespace

Expected<std::string> newBoundary() {
  std::array<unsigned char, kBoundaryBytes> bytes{};
  if (Expected<void> filled = fillRandom(bytes); !filled) return std::unexpected(filled.error());
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string boundary;
  for (unsigned char byte : bytes) {
    boundary += kDigits[byte >> 4];
    boundary += kDigits[byte & 0x0f];
  }
  return boundary;
}

std::string escapeFileName(std::string_view name) {
  std::string escaped;
  for (char c : name) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string formContentType(std::string_view boundary) {
  return text::concat("multipart/form-data; boundary=", boundary);
}

std::size_t bodySize(std::string_view fileName, std::size_t fileSize) {
  return kBodyOverhead + escapeFileName(fileName).size() + fileSize;
}

Expected<std::string> startBody(std::string_view boundary, std::string_view fileName,
                                std::size_t fileSize, std::string_view path) {
  std::string body;
  Expected<void> started = withMemoryFor(path, [&]() -> Expected<void> {
    body.reserve(bodySize(fileName, fileSize));
    preferHugePages(body);
    body.append(text::concat("--", boundary, kCrlf));
    body.append(text::concat("Content-Disposition: form-data; name=\"file\"; filename=\"",
                             escapeFileName(fileName), "\"", kCrlf));
    body.append(text::concat("Content-Type: application/octet-stream", kCrlf));
    body.append(kCrlf);
    return {};
  });
  if (!started) return std::unexpected(started.error());
  return body;
}

Expected<void> appendFile(std::string& body, int fd, std::string_view path) {
  return withMemoryFor(path, [&] { return appendUntilEnd(body, fd, path); });
}

Expected<void> finishBody(std::string& body, std::string_view boundary, std::string_view path) {
  return withMemoryFor(path, [&]() -> Expected<void> {
    body.append(text::concat(kCrlf, "--", boundary, "--", kCrlf));
    return {};
  });
}

}  // namespace upload
