#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "upload/curl_library.h"
#include "upload/https_client.h"

namespace upload {

/// One post() in progress: what libcurl is given and what its callbacks learn. Its
/// address is handed to libcurl, so it stays where post() made it.
struct Transfer {
  const CurlLibrary* curl = nullptr;
  const PostHooks* hooks = nullptr;
  CURL* handle = nullptr;
  CURLM* runner = nullptr;  ///< the multi handle that runs `handle`
  curl_slist* headers = nullptr;
  bool tunnelled = false;  ///< the request goes through an HTTP proxy's tunnel (CONNECT)
  bool finalHeadersSeen = false;
  // The answer being read (one per request of a redirect chain).
  bool sawLocation = false;  ///< it names a redirect target
  std::string answer;
  std::vector<curl_socket_t> sockets;  ///< the connection's sockets while they are open
  char abortReason[256] = {};          ///< why we ended the transfer
  char errorText[CURL_ERROR_SIZE] = {};
};

}  // namespace upload
