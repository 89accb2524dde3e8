#pragma once

#include <string_view>

/// Which answers of the service send the request elsewhere, and how.
namespace upload {

/// A chain holds the first request and at most this many redirects.
inline constexpr int kMaxRedirects = 9;

enum class Redirect {
  kNone,        ///< the answer is final, whatever its Location
  kAsGet,       ///< 301, 302, 303: followed with a GET without body
  kRepeatPost,  ///< 307, 308: the POST is repeated with its body
};

Redirect redirectFor(long status);

/// Only https:// targets are followed: the recording never goes out in clear text.
bool isSecureTarget(std::string_view url);

}  // namespace upload
