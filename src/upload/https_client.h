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

/// A request being made; its address is handed to libcurl, so it must not move
/// between preparePost() and finishPost().
struct Transfer {
  const CurlLibrary* curl = nullptr;
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  std::function<void()> onFinalHeaders;  ///< runs once the final answer's headers are in
  bool sawLocation = false;              ///< the answer being read names a redirect target
  bool finalHeadersSeen = false;
  std::string answer;
  char errorText[CURL_ERROR_SIZE] = {};
};

/// Loads libcurl and sets the request up. Fails when libcurl can't be loaded or a
/// setting is refused; the transfer is then already released.
MaybeError preparePost(Transfer& transfer, const PostRequest& request);

/// Sends the request, follows redirects and returns the whole (decoded) answer
/// body, whatever its status. Releases the transfer in every case.
Expected<std::string> finishPost(Transfer& transfer, std::string_view url);

/// Frees what preparePost() acquired; safe to call more than once.
void releaseTransfer(Transfer& transfer);

}  // namespace upload
