#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "error.h"
#include "upload/curl_library.h"

/// One HTTPS POST, made with a fresh client and nothing kept afterwards.
namespace upload {

struct PostRequest {
  std::string url;
  std::string contentType;
  std::string_view body;  ///< sent in place, never copied
};

/// Moments of a post() that its caller may want to show.
struct PostHooks {
  std::function<void()> onReady = {};         ///< the request is set up and about to go out
  std::function<void()> onFinalHeaders = {};  ///< the final answer's headers are in
};

/// Sends the request, follows redirects and returns the whole (decoded) answer
/// body, whatever its status. Fails as loadCurl() does, or with "Post "URL": REASON"
/// when a setting is refused or the request fails.
[[nodiscard]] Expected<std::string> post(const PostRequest& request, const PostHooks& hooks = {});

/// As post(), through `curl` instead of the library loadCurl() gives.
[[nodiscard]] Expected<std::string> post(const CurlLibrary& curl, const PostRequest& request,
                                         const PostHooks& hooks = {});

}  // namespace upload
