#pragma once

#include <curl/curl.h>

#include "error.h"

/// libcurl, loaded only when an upload runs: linking it would add its start-up
/// cost to every run, the status bar's once-a-second run included.
namespace upload {

inline constexpr const char* kCurlLibrary = "libcurl.so.4";

/// The few libcurl functions the upload calls.
struct CurlLibrary {
  CURL* (*easyInit)();
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  void (*easyCleanup)(CURL*);
  const char* (*easyStrerror)(CURLcode);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
  void (*slistFreeAll)(curl_slist*);
  // The transfer runs in our own loop, which can end a handshake that takes too long.
  CURLM* (*multiInit)();
  CURLMcode (*multiAddHandle)(CURLM*, CURL*);
  CURLMcode (*multiRemoveHandle)(CURLM*, CURL*);
  CURLMcode (*multiPerform)(CURLM*, int*);
  CURLMcode (*multiPoll)(CURLM*, curl_waitfd*, unsigned, int, int*);
  CURLMsg* (*multiInfoRead)(CURLM*, int*);
  CURLMcode (*multiCleanup)(CURLM*);
};

/// Loads and initialises libcurl once per process. Fails with
/// "HTTPS support unavailable: REASON" when it can't be loaded.
[[nodiscard]] Expected<const CurlLibrary*> loadCurl();

/// As loadCurl(), from a given shared object (no caching).
[[nodiscard]] Expected<CurlLibrary> loadCurlFrom(const char* soname);

}  // namespace upload
