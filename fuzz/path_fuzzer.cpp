// Path clean-up, join and base name: a cleaned path is in its shortest lexical form
// and cleaning it again changes nothing; a join is the clean form of the joined
// text; a base name is one element of the path.
#include <string>

#include "fuzz_support.h"
#include "text.h"

namespace {

void checkClean(std::string_view path, const std::string& cleaned) {
  fuzz::require(!cleaned.empty(), "never empty");
  fuzz::require(cleaned.find("//") == std::string::npos, "no empty element");
  fuzz::require(cleaned == "/" || !cleaned.ends_with('/'), "no trailing slash");
  fuzz::require(cleaned == "." || ("/" + cleaned + "/").find("/./") == std::string::npos,
                "no '.' element");
  fuzz::require(cleaned.starts_with('/') == path.starts_with('/'), "rooted stays rooted");
  // ".." is left only at the start of a relative path.
  std::string_view rest = cleaned;
  while (rest.starts_with("../")) rest.remove_prefix(3);
  if (rest == "..") rest = "";
  fuzz::require(("/" + std::string(rest) + "/").find("/../") == std::string::npos,
                "'..' applied wherever it can be");
  fuzz::require(text::cleanPath(cleaned) == cleaned, "cleaning twice changes nothing more");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256) return 0;
  std::string_view input = fuzz::asText(data, size);

  checkClean(input, text::cleanPath(input));

  std::string_view rest = input;
  std::string_view first = fuzz::takePiece(rest);
  std::string_view second = fuzz::takePiece(rest);
  std::string joined = text::joinPath({first, second, rest});
  std::string plain;
  for (std::string_view element : {first, second, rest}) {
    if (element.empty()) continue;
    if (!plain.empty()) plain += '/';
    plain += element;
  }
  fuzz::require(joined == (plain.empty() ? "" : text::cleanPath(plain)),
                "a join is the clean form of the elements joined by '/'");

  std::string base = text::baseName(input);
  fuzz::require(!base.empty(), "a base name is never empty");
  if (base == "/") {
    fuzz::require(input.find_first_not_of('/') == std::string_view::npos, "'/' only for a root");
  } else if (base == "." && input.empty()) {
  } else {
    fuzz::require(base.find('/') == std::string::npos, "one element");
    std::string_view stripped = input.substr(0, input.find_last_not_of('/') + 1);
    fuzz::require(stripped.ends_with(base), "the last element");
    fuzz::require(stripped.size() == base.size() || stripped[stripped.size() - base.size() - 1] == '/',
                  "a whole element");
  }
  return 0;
}
