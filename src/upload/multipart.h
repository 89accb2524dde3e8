#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error.h"

/// The upload's request body: multipart/form-data with the recording as its only
/// part, field "file". Built in memory, so the request carries an exact length.
namespace upload {

/// 60 lower-case hex digits from 30 bytes of the kernel's random source.
[[nodiscard]] Expected<std::string> newBoundary();

/// The file name as it goes into the filename parameter: `\` and `"` escaped.
std::string escapeFileName(std::string_view name);

/// "multipart/form-data; boundary=B".
std::string formContentType(std::string_view boundary);

/// The body's exact size for a file name (unescaped) and a file size.
std::size_t bodySize(std::string_view fileName, std::size_t fileSize);

/// A body holding the part's opening delimiter and headers, with room reserved for
/// the whole body, so reading the file never moves it. Fails with
/// "read PATH: cannot allocate memory" when that room can't be had.
[[nodiscard]] Expected<std::string> startBody(std::string_view boundary, std::string_view fileName,
                                              std::size_t fileSize, std::string_view path);

/// Appends everything that `fd` yields up to end-of-file. Fails with "read PATH: REASON".
[[nodiscard]] Expected<void> appendFile(std::string& body, int fd, std::string_view path);

/// Appends the closing delimiter; fails as startBody() when memory runs out.
[[nodiscard]] Expected<void> finishBody(std::string& body, std::string_view boundary,
                                        std::string_view path);

}  // namespace upload
