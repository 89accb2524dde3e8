/*
 * Checks the multipart form body of the upload: bodyFor writes content to a temporary file and
 * builds the body through startBody, appendFile and finishBody in that order, and each result is
 * compared byte for byte with the layout expected() spells out.
 */
#include "upload/multipart.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

// Sixty characters, the length newBoundary gives, so the fixed overhead matches that of real
// bodies.
const std::string kBoundary(60, 'b');

// A body built the way the upload builds it, from a file holding `content`.
std::string bodyFor(const std::string& fileName, const std::string& content,
                    std::size_t sizeHint) {
  std::string path = std::filesystem::temp_directory_path() / "reelkeep-multipart-XXXXXX";
  int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  // The write left the offset at the end; rewinding lets appendFile read from the first byte.
  lseek(fd, 0, SEEK_SET);
  std::string body = upload::startBody(kBoundary, fileName, sizeHint, path).value();
  EXPECT_TRUE(upload::appendFile(body, fd, path));
  EXPECT_TRUE(upload::finishBody(body, kBoundary, path));
  close(fd);
  unlink(path.c_str());
  return body;
}

std::string expected(const std::string& escapedName, const std::string& content) {
  return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
         escapedName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content +
         "\r\n--" + kBoundary + "--\r\n";
}

TEST(MultipartBody, IsByteForByteTheLayoutOfTheForm) {
  struct Case {
    const char* what;
    std::string name, escapedName, content;
  };
  const Case cases[] = {
      {"empty file", "recording_2025-01-01_10-00-00.mp4", "recording_2025-01-01_10-00-00.mp4",
       ""},
      {"quote and backslash", "a\"b\\c\\\".mp4", "a\\\"b\\\\c\\\\\\\".mp4", "x"},
      {"non-ASCII and control bytes pass unchanged", "caf\xc3\xa9 \xe2\x9c\x93\t\r.mp4",
       "caf\xc3\xa9 \xe2\x9c\x93\t\r.mp4", std::string("\0\r\n--", 5) + kBoundary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = bodyFor(c.name, c.content, c.content.size());
    EXPECT_EQ(body, expected(c.escapedName, c.content));
    EXPECT_EQ(body.size(), upload::bodySize(c.name, c.content.size()));
    // 232 is the fixed part: 64 bytes for the opening boundary line, 58 for the disposition line
    // around the name, 42 for the content type and blank line, and 68 for the closing boundary
    // line.
    EXPECT_EQ(body.size(), 232 + c.escapedName.size() + c.content.size());
  }
}

TEST(MultipartBody, TakesTheWholeFileWhateverSizeWasExpected) {
  // Three MiB with a NUL inside shows the copy is cut neither at a zero byte nor at the hint,
  // which is tried below and above the real size.
  std::string content(3 << 20, 'z');
  content[12345] = '\0';
  for (std::size_t hint : {std::size_t{0}, std::size_t{100}, content.size() + 10}) {
    EXPECT_EQ(bodyFor("f.mp4", content, hint), expected("f.mp4", content)) << hint;
  }
}

TEST(MultipartBody, AReadErrorNamesThePath) {
  int fd = open("/", O_RDONLY | O_DIRECTORY);
  // Opening / as a directory succeeds, but reading it fails with EISDIR, whose text ends the
  // message.
  std::string body = upload::startBody(kBoundary, "x", 0, "/").value();
  Expected<void> read = upload::appendFile(body, fd, "/");
  close(fd);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "read /: is a directory");
}

TEST(MultipartBody, ASizeBeyondMemoryIsAReadError) {
  // A hint of max_size cannot be reserved; the failure comes back as a read error with the
  // out-of-memory text.
  Expected<std::string> body = upload::startBody(kBoundary, "x", std::string().max_size(), "/v/x");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message, "read /v/x: cannot allocate memory");
}

TEST(MultipartBoundary, IsSixtyLowerCaseHexDigitsNewEachTime) {
  Expected<std::string> first = upload::newBoundary();
  Expected<std::string> second = upload::newBoundary();
  ASSERT_TRUE(first && second);
  EXPECT_THAT(*first, testing::MatchesRegex("[0-9a-f]{60}"));
  EXPECT_NE(*first, *second);
  EXPECT_EQ(upload::formContentType(*first), "multipart/form-data; boundary=" + *first);
}

}  // namespace
