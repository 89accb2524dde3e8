// The upload's body: for any file name and content, the body is exactly as long as
// reserved (the file is read without moving it), holds the content byte for byte,
// and its filename parameter unescapes to the name. When the file turns out longer
// or shorter than its size said, the body still holds it all.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "upload/multipart.h"

namespace {

constexpr std::string_view kBoundary =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab";

// A descriptor that reads `content` from the start.
int fileWith(std::string_view content) {
  int fd = ::memfd_create("content", MFD_CLOEXEC);
  fuzz::require(fd >= 0, "memfd_create");
  fuzz::require(::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()),
                "write");
  fuzz::require(::lseek(fd, 0, SEEK_SET) == 0, "lseek");
  return fd;
}

std::string unescape(std::string_view escaped) {
  std::string name;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\') {
      ++i;
      fuzz::require(i < escaped.size() && (escaped[i] == '\\' || escaped[i] == '"'),
                    "only \\ and \" are escaped, each by a backslash");
    } else {
      fuzz::require(escaped[i] != '"', "no bare quote");
    }
    name += escaped[i];
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  // The first byte tells how the size known at the start relates to the real one.
  int sizeHint = data[0] % 3;
  std::string_view rest = fuzz::asText(data + 1, size - 1);
  std::string_view name = fuzz::takePiece(rest);
  std::string_view content = rest;
  std::size_t knownSize = sizeHint == 0   ? content.size()
                          : sizeHint == 1 ? content.size() / 2
                                          : content.size() + 7;

  Expected<std::string> started = upload::startBody(kBoundary, name, knownSize, "content");
  fuzz::require(started.has_value(), "room for the body");
  std::string body = std::move(*started);
  const char* start = body.data();
  int fd = fileWith(content);
  Expected<void> appended = upload::appendFile(body, fd, "content");
  ::close(fd);
  fuzz::require(appended.has_value(), "reading the file");
  fuzz::require(upload::finishBody(body, kBoundary, "content").has_value(), "closing the body");

  std::size_t expected = upload::bodySize(name, content.size());
  fuzz::require(body.size() == expected, "the body is as long as its size says");
  if (sizeHint == 0) fuzz::require(body.data() == start, "an exact size never moves the body");

  std::string head = std::string("--") + std::string(kBoundary) +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
  fuzz::require(body.starts_with(head), "opening delimiter and disposition");
  std::string tail = "\r\n--" + std::string(kBoundary) + "--\r\n";
  fuzz::require(body.ends_with(tail), "closing delimiter");
  std::string escaped = upload::escapeFileName(name);
  std::string headers = head + escaped + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  fuzz::require(body.starts_with(headers), "headers in order");
  fuzz::require(unescape(escaped) == name, "the filename parameter unescapes to the name");
  fuzz::require(body.compare(headers.size(), content.size(), content) == 0,
                "the content byte for byte");
  fuzz::require(headers.size() + content.size() + tail.size() == body.size(), "nothing else");
  return 0;
}
