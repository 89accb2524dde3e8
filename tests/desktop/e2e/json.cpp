/*
 * Parses JSON by recursive descent. A Reader holds the input and a cursor, and readValue picks the
 * object, array, string or bare-word reader from the first non-space character. Each reader moves
 * the shared cursor past what it consumed, and an error reports the offset reached. Numbers and
 * literals are kept as their text, strings are unescaped into UTF-8, and member and element return
 * one shared null value when a lookup misses.
 */
#include "json.h"

#include <cstdint>

#include "text.h"

namespace e2e {
namespace {

struct Reader {
  std::string_view in;
  std::size_t at = 0;
};

// Declared ahead because arrays and objects read their values through it.
Expected<Json> readValue(Reader& r);

void skipSpace(Reader& r) {
  while (r.at < r.in.size() &&
         std::string_view(" \t\r\n").find(r.in[r.at]) != std::string_view::npos) {
    ++r.at;
  }
}

std::unexpected<Error> syntaxError(const Reader& r) {
  return fail(text::concat("json: unexpected input at offset ", std::to_string(r.at)));
}

// Encodes a code point as one to four UTF-8 bytes; U+00E9 is below 0x800 and becomes 0xC3 0xA9.
void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

Expected<std::uint32_t> readHex4(Reader& r) {
  // Fails when fewer than four characters remain or one of them is not a hex digit; "00e9" gives
  // 233.
  if (r.at + 4 > r.in.size()) return syntaxError(r);
  std::uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    char c = r.in[r.at++];
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) return syntaxError(r);
    code = code * 16 + static_cast<std::uint32_t>(digit);
  }
  return code;
}

// After "\u": one code point, joining a surrogate pair.
Expected<std::uint32_t> readEscapedCodePoint(Reader& r) {
  Expected<std::uint32_t> high = readHex4(r);
  if (!high || *high < 0xD800 || *high > 0xDBFF) return high;
  if (r.in.substr(r.at, 2) != "\\u") return syntaxError(r);
  r.at += 2;
  Expected<std::uint32_t> low = readHex4(r);
  if (!low) return low;
  return 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00);
}

Expected<std::string> readString(Reader& r) {
  std::string out;
  ++r.at;  // the opening quote
  while (r.at < r.in.size()) {
    char c = r.in[r.at++];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash at the very end leaves the loop and falls through to the unterminated-string
    // error.
    if (r.at >= r.in.size()) break;
    char e = r.in[r.at++];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        Expected<std::uint32_t> code = readEscapedCodePoint(r);
        if (!code) return std::unexpected(code.error());
        appendUtf8(out, *code);
        break;
      }
      default:
        out += e;  // '"', '\\' and '/'
    }
  }
  return syntaxError(r);
}

Expected<Json> readArray(Reader& r) {
  Json array{Json::Kind::array, {}, {}, {}};
  ++r.at;
  skipSpace(r);
  // An empty array is handled before the loop because readValue would fail on ']'.
  if (r.at < r.in.size() && r.in[r.at] == ']') {
    ++r.at;
    return array;
  }
  while (true) {
    Expected<Json> item = readValue(r);
    if (!item) return item;
    array.items.push_back(std::move(*item));
    skipSpace(r);
    if (r.at >= r.in.size()) return syntaxError(r);
    char c = r.in[r.at++];
    if (c == ']') return array;
    // Only ',' or ']' may follow an item. After a trailing comma the next readValue meets ']' and
    // fails.
    if (c != ',') return syntaxError(r);
  }
}

Expected<Json> readObject(Reader& r) {
  Json object{Json::Kind::object, {}, {}, {}};
  ++r.at;
  skipSpace(r);
  if (r.at < r.in.size() && r.in[r.at] == '}') {
    ++r.at;
    return object;
  }
  while (true) {
    skipSpace(r);
    // Keys must be strings. Repeated keys are all kept in order, and member returns the first one.
    if (r.at >= r.in.size() || r.in[r.at] != '"') return syntaxError(r);
    Expected<std::string> key = readString(r);
    if (!key) return std::unexpected(key.error());
    skipSpace(r);
    if (r.at >= r.in.size() || r.in[r.at++] != ':') return syntaxError(r);
    Expected<Json> value = readValue(r);
    if (!value) return value;
    object.members.emplace_back(std::move(*key), std::move(*value));
    skipSpace(r);
    if (r.at >= r.in.size()) return syntaxError(r);
    char c = r.in[r.at++];
    if (c == '}') return object;
    if (c != ',') return syntaxError(r);
  }
}

// Numbers, true, false and null are kept as written.
Expected<Json> readBareWord(Reader& r) {
  std::size_t start = r.at;
  // A bare word runs up to the next delimiter, so "12}" yields "12", and only its first character
  // is checked against sign and digits.
  while (r.at < r.in.size() &&
         std::string_view(",]} \t\r\n").find(r.in[r.at]) == std::string_view::npos) {
    ++r.at;
  }
  std::string word(r.in.substr(start, r.at - start));
  // null becomes a default Json of kind null with empty text.
  if (word == "null") return Json{};
  if (word == "true" || word == "false") return Json{Json::Kind::boolean, word, {}, {}};
  if (word.empty() || std::string_view("-0123456789").find(word[0]) == std::string_view::npos) {
    return syntaxError(r);
  }
  return Json{Json::Kind::number, word, {}, {}};
}

Expected<Json> readValue(Reader& r) {
  skipSpace(r);
  if (r.at >= r.in.size()) return syntaxError(r);
  switch (r.in[r.at]) {
    case '{':
      return readObject(r);
    case '[':
      return readArray(r);
    case '"': {
      Expected<std::string> s = readString(r);
      if (!s) return std::unexpected(s.error());
      return Json{Json::Kind::string, std::move(*s), {}, {}};
    }
    default:
      return readBareWord(r);
  }
}

// Returned by reference on a missed lookup, so lookups chain, as in member(member(x, "a"), "b"),
// with no checks between.
const Json kNull{};

}  // namespace

Expected<Json> parseJson(std::string_view text) {
  Reader r{text};
  Expected<Json> value = readValue(r);
  if (!value) return value;
  skipSpace(r);
  // Anything but white space after the value is rejected.
  if (r.at != r.in.size()) return syntaxError(r);
  return value;
}

// A non-object has no members, so every key yields the shared null.
const Json& member(const Json& object, std::string_view key) {
  for (const auto& [name, value] : object.members) {
    if (name == key) return value;
  }
  return kNull;
}

const Json& element(const Json& array, std::size_t index) {
  return index < array.items.size() ? array.items[index] : kNull;
}

}  // namespace e2e
