/*
 * Maps HTTP status codes to how a redirect is followed, and checks a redirect target's scheme.
 */
#include "upload/redirect.h"

#include <strings.h>

namespace upload {

Redirect redirectFor(long status) {
  switch (status) {
    case 301:
    case 302:
    case 303:
      return Redirect::kAsGet;
    case 307:
    case 308:
      return Redirect::kRepeatPost;
    default:
      return Redirect::kNone;
  }
}

bool isSecureTarget(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  return url.size() >= kScheme.size() &&
         ::strncasecmp(url.data(), kScheme.data(), kScheme.size()) == 0;
}

}  // namespace upload
