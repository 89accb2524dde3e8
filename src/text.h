#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace text {

/// Concatenates text pieces: concat("Process ", std::to_string(pid), " terminated").
template <class... Parts>
std::string concat(const Parts&... parts) {
  std::string result;
  (result.append(std::string_view(parts)), ...);
  return result;
}

/// Removes leading and trailing white space: ASCII and the Unicode spaces, in UTF-8.
std::string_view trim(std::string_view s);

/// Splits at every occurrence of `sep`; "" gives one empty piece.
std::vector<std::string_view> split(std::string_view s, char sep);

bool endsWith(std::string_view s, std::string_view suffix);

/// Joins the non-empty elements with "/" and cleans the result lexically.
std::string joinPath(std::initializer_list<std::string_view> elements);

/// Lexical clean-up: one "/" between elements, no ".", ".." applied, no trailing "/".
std::string cleanPath(std::string_view path);

/// The last element of a path, trailing "/" ignored; "." for "", "/" for "/".
std::string baseName(std::string_view path);

/// Reads a whole text as a decimal integer with an optional sign and leading zeros;
/// fails with `parsing "TEXT": invalid syntax` or `... value out of range`.
Expected<std::int64_t> parseInt(std::string_view s);

/// Quotes a text for messages: "a\"b", with non-printable bytes escaped.
std::string quote(std::string_view s);

}  // namespace text
