/*
 * Loads libcurl at run time and binds the functions the upload code calls into a table of function
 * pointers. loadCurlFrom opens a named library, binds every symbol and runs curl_global_init.
 * loadCurl does this once for kCurlLibrary, keeps the table in file-level state and returns a
 * pointer to it. A failed load is not remembered, so the next call tries again.
 */
#include "upload/curl_library.h"

#include <dlfcn.h>

#include "text.h"

namespace upload {
namespace {

// Only ever written by the main flow; plain pointers, so nothing to tear down at exit.
CurlLibrary loaded{};
bool isLoaded = false;

std::unexpected<Error> unavailable(const char* reason) {
  return fail(text::concat("HTTPS support unavailable: ", reason ? reason : "unknown error"));
}

template <class Function>
bool bind(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  return function != nullptr;
}

}  // namespace

Expected<CurlLibrary> loadCurlFrom(const char* soname) {
  // RTLD_NOW resolves the library's symbols at once, so a broken library fails here, not
  // mid-upload; RTLD_LOCAL keeps its symbols out of other lookups.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return unavailable(::dlerror());
  CurlLibrary curl{};
  CURLcode (*globalInit)(long) = nullptr;
  // The && chain stops at the first missing symbol, and dlerror then names that symbol in the
  // message.
  bool complete = bind(handle, "curl_global_init", globalInit) &&
                  bind(handle, "curl_easy_init", curl.easyInit) &&
                  bind(handle, "curl_easy_setopt", curl.easySetopt) &&
                  bind(handle, "curl_easy_getinfo", curl.easyGetinfo) &&
                  bind(handle, "curl_easy_cleanup", curl.easyCleanup) &&
                  bind(handle, "curl_easy_strerror", curl.easyStrerror) &&
                  bind(handle, "curl_slist_append", curl.slistAppend) &&
                  bind(handle, "curl_slist_free_all", curl.slistFreeAll) &&
                  bind(handle, "curl_multi_init", curl.multiInit) &&
                  bind(handle, "curl_multi_add_handle", curl.multiAddHandle) &&
                  bind(handle, "curl_multi_remove_handle", curl.multiRemoveHandle) &&
                  bind(handle, "curl_multi_perform", curl.multiPerform) &&
                  bind(handle, "curl_multi_poll", curl.multiPoll) &&
                  bind(handle, "curl_multi_info_read", curl.multiInfoRead) &&
                  bind(handle, "curl_multi_cleanup", curl.multiCleanup);
  if (!complete) return unavailable(::dlerror());
  // The library stays loaded until the process ends: it may keep threads or
  // handlers of its own, and unloading buys nothing for a one-shot run.
  if (CURLcode code = globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return unavailable(curl.easyStrerror(code));
  }
  return curl;
}

Expected<const CurlLibrary*> loadCurl() {
  if (!isLoaded) {
    Expected<CurlLibrary> curl = loadCurlFrom(kCurlLibrary);
    if (!curl) return std::unexpected(curl.error());
    loaded = *curl;
    // Set only after a complete load; pointers handed out earlier point at this same `loaded`
    // object.
    isLoaded = true;
  }
  return &loaded;
}

}  // namespace upload
