// Trimming: the result is a part of the input, and what was cut off on either side
// is white space and nothing else, the characters told apart by a strict UTF-8
// decoder (shortest forms only, no surrogates, nothing above U+10FFFF). Which
// characters are white space is the unit tests' business: here a character is
// white space when trimming it alone leaves nothing.
#include <vector>

#include "fuzz_support.h"
#include "text.h"

namespace {

struct Unit {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool space = false;
};

// Length of the well-formed UTF-8 sequence at s[i]; 0 when the byte there starts
// none.
std::size_t decode(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || i + length > s.size()) return 0;
  char32_t c = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kShortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

std::vector<Unit> units(std::string_view s) {
  std::vector<Unit> result;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t length = decode(s, i);
    bool valid = length > 0;
    if (!valid) length = 1;
    result.push_back({i, i + length, valid && text::trim(s.substr(i, length)).empty()});
    i += length;
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256) return 0;
  std::string_view input = fuzz::asText(data, size);
  std::string_view trimmed = text::trim(input);
  fuzz::require(trimmed.data() >= input.data() &&
                    trimmed.data() + trimmed.size() <= input.data() + input.size(),
                "the result lies inside the input");
  fuzz::require(text::trim(trimmed) == trimmed, "trimming twice changes nothing more");

  std::vector<Unit> all = units(input);
  std::size_t first = 0;
  while (first < all.size() && all[first].space) ++first;
  std::size_t last = all.size();
  while (last > first && all[last - 1].space) --last;
  std::size_t begin = first < all.size() ? all[first].begin : input.size();
  std::size_t end = last > first ? all[last - 1].end : begin;
  fuzz::require(static_cast<std::size_t>(trimmed.data() - input.data()) == begin,
                "cuts exactly the leading white space");
  fuzz::require(trimmed.size() == end - begin, "cuts exactly the trailing white space");
  return 0;
}
