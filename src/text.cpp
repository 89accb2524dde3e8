/*
 * Text helpers for trimming, splitting, path clean-up, message quoting and integer parsing. trim
 * scans UTF-8 from both ends. It uses decodeAt to read one character forward and spaceEndingAt to
 * find one backward, and it stops at the first sequence that is not a white-space character.
 * joinPath hands its result to cleanPath, which works on split's pieces, while quote and parseInt
 * shape the error messages.
 */
#include "text.h"

#include <limits>

namespace text {
namespace {

// U+2000 to U+200A are one run of spaces and are tested as a range; every other space code point
// is listed.
bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the UTF-8 sequence that starts at s[i]; `length` is 0 when it is not one
// of the space encodings (2 or 3 bytes) or plain ASCII. Only shortest forms count:
// C0 A0 spells a blank in too many bytes, and is no character at all.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& length) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  length = 0;
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  // A lead byte 110xxxxx starts two bytes and 1110xxxx starts three; four-byte leads and stray
  // continuation bytes give 0, which trim treats as non-space text.
  std::size_t need = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
  // A sequence cut short by the end of the string is not read past the end and counts as no
  // character.
  if (need == 0 || i + need > s.size()) return 0;
  char32_t c = lead & (need == 2 ? 0x1F : 0x0F);
  for (std::size_t k = 1; k < need; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // Example: C0 A0 gives lead bits 0 and then 0x20, below 0x80, so it is overlong and rejected.
  bool overlong = c < (need == 2 ? 0x80u : 0x800u);
  bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  if (overlong || surrogate) return 0;
  length = need;
  return c;
}

// Length of the white-space character that ends at s[end-1], or 0.
std::size_t spaceEndingAt(std::string_view s, std::size_t end) {
  // Tries sequences of 1, 2 and 3 bytes ending at `end`, and the first one that decodes to exactly
  // its length decides. Example: for E3 80 80 (U+3000), the lone 80 fails, 80 80 fails, and E3 80
  // 80 decodes to a space of length 3.
  for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
    std::size_t decoded = 0;
    char32_t c = decodeAt(s, end - length, decoded);
    if (decoded == length) return isUnicodeSpace(c) ? length : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t length = 0;
    char32_t c = decodeAt(s, begin, length);
    if (length == 0 || !isUnicodeSpace(c)) break;
    begin += length;
  }
  std::size_t end = s.size();
  // Stopping at `begin` keeps the backward scan off what the forward scan consumed, so an
  // all-space text gives an empty view.
  while (end > begin) {
    std::size_t length = spaceEndingAt(s, end);
    if (length == 0) break;
    end -= length;
  }
  return s.substr(begin, end - begin);
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Example: "a,,b," gives "a", "", "b" and a final empty piece.
  for (std::size_t at; (at = s.find(sep, start)) != std::string_view::npos; start = at + 1) {
    pieces.push_back(s.substr(start, at - start));
  }
  pieces.push_back(s.substr(start));
  return pieces;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  for (std::string_view element : split(path, '/')) {
    if (element.empty() || element == ".") continue;
    // With nothing to undo, a rooted path drops ".." ("/.." is "/") and a relative one keeps it.
    // Example: "a/../../b" becomes "../b".
    if (element == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string cleaned = rooted ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) cleaned += '/';
    cleaned += kept[i];
  }
  // Only a relative path that cancels out gets here empty, e.g. "a/.." gives ".".
  return cleaned.empty() ? "." : cleaned;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += element;
  }
  // Empty elements add no slash, so {"", "a"} gives "a", not "/a"; all-empty input gives "" rather
  // than cleanPath's ".".
  return joined.empty() ? "" : cleanPath(joined);
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Only a path made wholly of slashes trims down to "/".
  if (path == "/") return "/";
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (char ch : s) {
    auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      quoted += '\\';
      quoted += ch;
    } else if (ch == '\n') {
      quoted += "\\n";
    } else if (ch == '\t') {
      quoted += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xF];
    } else {
      quoted += ch;
    }
  }
  return quoted + "\"";
}

Expected<std::int64_t> parseInt(std::string_view s) {
  auto failure = [&](std::string_view reason) {
    return fail(concat("parsing ", quote(s), ": ", reason));
  };
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return failure("invalid syntax");
  // Accumulate as a negative number: its range holds the most negative value too.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  bool overflow = false;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return failure("invalid syntax");
    int digit = ch - '0';
    // value*10 - digit must stay at or above kMin, and truncation toward zero makes this bound
    // exact. Example: digit 8 allows -922337203685477580, giving kMin; digit 9 gives the bound
    // -922337203685477579, so that value overflows. Scanning goes on, so a later bad character
    // still reports invalid syntax.
    if (value < (kMin + digit) / 10) {
      overflow = true;
    } else {
      value = value * 10 - digit;
    }
  }
  // "+9223372036854775808" reaches kMin, whose negation does not fit, so it is out of range while
  // the negative form is accepted.
  if (overflow || (!negative && value == kMin)) return failure("value out of range");
  return negative ? value : -value;
}

}  // namespace text
