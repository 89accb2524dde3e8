#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

/// Just enough JSON to read what swaymsg and busctl print.
namespace e2e {

struct Json {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  std::string text;         ///< a string's value, or a number or boolean as written
  std::vector<Json> items;  ///< array elements
  std::vector<std::pair<std::string, Json>> members;  ///< object members, in order
};

/// Parses one JSON value that fills the whole text (white space aside).
[[nodiscard]] Expected<Json> parseJson(std::string_view text);

/// The member `key` of an object; a null value when absent or not an object.
const Json& member(const Json& object, std::string_view key);

/// The element `index` of an array; a null value when absent.
const Json& element(const Json& array, std::size_t index);

}  // namespace e2e
