#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
  const CurlLibrary* curl = nullptr;  ///< the library; loadCurl()'s unless set beforehand
  CURL* handle = nullptr;
  CURLM* runner = nullptr;  ///< the multi handle that runs `handle`
  curl_slist* headers = nullptr;
  std::function<void()> onFinalHeaders;  ///< runs once the final answer's headers are in
  bool proxied = false;                  ///< a proxy is named, so a tunnel comes first
  bool finalHeadersSeen = false;
  // The answer being read (one per request of a redirect chain).
  bool sawLocation = false;  ///< it names a redirect target
  std::string answer;
  std::vector<curl_socket_t> sockets;  ///< the connection's sockets while they are open
  char abortReason[256] = {};          ///< why we ended the transfer
  char errorText[CURL_ERROR_SIZE] = {};
};

/// Loads libcurl (unless `transfer.curl` is set) and sets the request up. Fails when
/// libcurl can't be loaded or a setting is refused; the transfer is then already released.
[[nodiscard]] Expected<void> preparePost(Transfer& transfer, const PostRequest& request);

/// Sends the request, follows redirects and returns the whole (decoded) answer
/// body, whatever its status. Releases the transfer in every case.
[[nodiscard]] Expected<std::string> finishPost(Transfer& transfer, std::string_view url);

/// Frees what preparePost() acquired; safe to call more than once.
void releaseTransfer(Transfer& transfer);

}  // namespace upload
