// Decimal parsing: agrees with std::from_chars on what is a number, its value and
// what is out of range, and names the reason on failure.
#include <charconv>
#include <string>

#include "fuzz_support.h"
#include "text.h"

namespace {

// What parseInt should say: optional sign, then only ASCII digits.
struct Reference {
  bool syntaxOk = false;
  bool inRange = false;
  std::int64_t value = 0;
};

Reference reference(std::string_view s) {
  bool negative = !s.empty() && s.front() == '-';
  std::string_view digits = s;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) digits.remove_prefix(1);
  Reference ref;
  ref.syntaxOk = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!ref.syntaxOk) return ref;
  std::string signedDigits = (negative ? "-" : "") + std::string(digits);
  auto [end, error] =
      std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), ref.value);
  ref.inRange = error == std::errc() && end == signedDigits.data() + signedDigits.size();
  return ref;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64) return 0;  // long inputs only repeat what short ones show
  std::string_view input = fuzz::asText(data, size);
  Expected<std::int64_t> parsed = text::parseInt(input);
  Reference ref = reference(input);
  if (parsed) {
    fuzz::require(ref.syntaxOk && ref.inRange, "accepts only a signed decimal in range");
    fuzz::require(*parsed == ref.value, "value agrees with from_chars");
    fuzz::require(text::parseInt(std::to_string(*parsed)) == *parsed, "round-trips");
    return 0;
  }
  std::string prefix = "parsing " + text::quote(input) + ": ";
  std::string_view message = parsed.error().message;
  fuzz::require(message.starts_with(prefix), "error quotes the text");
  message.remove_prefix(prefix.size());
  if (!ref.syntaxOk) {
    fuzz::require(message == "invalid syntax", "bad syntax named as such");
  } else {
    fuzz::require(!ref.inRange && message == "value out of range", "overflow named as such");
  }
  return 0;
}
