// libcurl before 7.85 knows the protocol list only as a bit mask, which later
// versions mark deprecated; both forms are used below.
#define CURL_DISABLE_DEPRECATION

#include "upload/https_client.h"

#include <cstdlib>

#include "build_config.h"
#include "text.h"
#include "upload/proxy.h"
#include "upload/redirect.h"
#include "upload/transfer.h"
#include "upload/transfer_callbacks.h"
#include "upload/transfer_run.h"

namespace upload {
namespace {

// libcurl has one limit for the whole connection set-up: name resolution, TCP,
// proxy tunnel and TLS handshake together. The handshake has its own, shorter one.
constexpr long kConnectTimeoutMs = 30'000;
// libcurl would add "Accept: */*" and, for bodies over 1 MiB, "Expect: 100-continue";
// an empty value removes a header.
constexpr const char* kRemovedHeaders[] = {"Accept:", "Expect:"};

const char* nonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The settings of one request; after a refused setting the rest are skipped.
struct Settings {
  const CurlLibrary& curl;
  CURL* handle;
  CURLcode code = CURLE_OK;
};

// libcurl's setter reads its third argument as the type the option implies, so each
// kind of value has a setter of its own that passes exactly that type.
template <class Value>
void setRaw(Settings& settings, CURLoption option, Value value) {
  if (settings.code == CURLE_OK) {
    settings.code = settings.curl.easySetopt(settings.handle, option, value);
  }
}

void setLong(Settings& settings, CURLoption option, long value) {
  setRaw(settings, option, value);
}

void setOffset(Settings& settings, CURLoption option, curl_off_t value) {
  setRaw(settings, option, value);
}

void setText(Settings& settings, CURLoption option, const char* value) {
  setRaw(settings, option, value);
}

void setPointer(Settings& settings, CURLoption option, const void* value) {
  setRaw(settings, option, value);
}

template <class Result, class... Args>
void setCallback(Settings& settings, CURLoption option, Result (*callback)(Args...)) {
  setRaw(settings, option, callback);
}

// Plain http:// is never spoken, so a recording can't go out in clear text. A
// libcurl before 7.85 refuses the list as text and takes the bit mask.
void setHttpsOnly(Settings& settings) {
  setText(settings, CURLOPT_PROTOCOLS_STR, "https");
  if (settings.code == CURLE_UNKNOWN_OPTION) {
    settings.code = CURLE_OK;
    setLong(settings, CURLOPT_PROTOCOLS, CURLPROTO_HTTPS);
  }
}

void setRequest(Settings& settings, Transfer& transfer, const PostRequest& request) {
  setLong(settings, CURLOPT_NOSIGNAL, 1);
  setPointer(settings, CURLOPT_ERRORBUFFER, transfer.errorText);
  setText(settings, CURLOPT_URL, request.url.c_str());
  transfer.tunnelled = goesThroughTunnel(proxyFromEnvironment(), request.url);
  setHttpsOnly(settings);
  setLong(settings, CURLOPT_POST, 1);
  setPointer(settings, CURLOPT_POSTFIELDS, request.body.data());
  setOffset(settings, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  setPointer(settings, CURLOPT_HTTPHEADER, transfer.headers);
  setText(settings, CURLOPT_USERAGENT, build_config::kUserAgent.data());
  setText(settings, CURLOPT_ACCEPT_ENCODING, "gzip");
  setLong(settings, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  // Redirects are followed by performChain(): libcurl would follow every 3xx answer.
  setLong(settings, CURLOPT_FOLLOWLOCATION, 0);
}

void setProxy(Settings& settings) {
  // Set even when empty, so libcurl's own look-up of the environment (which prefers
  // the lower-case names and also reads ALL_PROXY) never applies.
  ProxySettings proxy = proxyFromEnvironment();
  setText(settings, CURLOPT_PROXY, proxy.proxy.c_str());
  setText(settings, CURLOPT_NOPROXY, proxy.noProxy.c_str());
  setLong(settings, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1);
}

void setTrust(Settings& settings) {
  // libcurl ignores the usual OpenSSL variables; without them the system store applies.
  if (const char* file = nonEmptyVariable("SSL_CERT_FILE")) setText(settings, CURLOPT_CAINFO, file);
  if (const char* dir = nonEmptyVariable("SSL_CERT_DIR")) setText(settings, CURLOPT_CAPATH, dir);
}

void setCallbacks(Settings& settings, Transfer& transfer) {
  void* data = &transfer;
  setCallback(settings, CURLOPT_HEADERFUNCTION, &onHeaderLine);
  setPointer(settings, CURLOPT_HEADERDATA, data);
  setCallback(settings, CURLOPT_WRITEFUNCTION, &onAnswerBytes);
  setPointer(settings, CURLOPT_WRITEDATA, data);
  setCallback(settings, CURLOPT_SOCKOPTFUNCTION, &onSocketCreated);
  setPointer(settings, CURLOPT_SOCKOPTDATA, data);
  setCallback(settings, CURLOPT_CLOSESOCKETFUNCTION, &onSocketClosing);
  setPointer(settings, CURLOPT_CLOSESOCKETDATA, data);
}

CURLcode applySettings(Transfer& transfer, const PostRequest& request) {
  Settings settings{*transfer.curl, transfer.handle};
  setRequest(settings, transfer, request);
  setProxy(settings);
  setTrust(settings);
  setCallbacks(settings, transfer);
  return settings.code;
}

Expected<void> requestHeaders(Transfer& transfer, const PostRequest& request) {
  std::string contentType = text::concat("Content-Type: ", request.contentType);
  for (const char* header : {contentType.c_str(), kRemovedHeaders[0], kRemovedHeaders[1]}) {
    curl_slist* grown = transfer.curl->slistAppend(transfer.headers, header);
    if (grown == nullptr) return fail("curl_slist_append: out of memory");
    transfer.headers = grown;
  }
  return {};
}

// libcurl's messages may quote the proxy, password and all; the message is shown
// and logged, and /tmp/reelkeep.log is readable by every local user.
std::unexpected<Error> postError(std::string_view url, std::string_view reason) {
  return fail(withoutCredentials(text::concat("Post ", text::quote(url), ": ", reason),
                                 proxyFromEnvironment().proxy));
}

std::unexpected<Error> requestError(const Transfer& transfer, std::string_view url, CURLcode code) {
  if (transfer.abortReason[0] != '\0') return postError(url, transfer.abortReason);
  if (transfer.errorText[0] != '\0') return postError(url, transfer.errorText);
  return postError(url, transfer.curl->easyStrerror(code));
}

Expected<void> setUp(Transfer& transfer, const PostRequest& request) {
  transfer.handle = transfer.curl->easyInit();
  if (transfer.handle == nullptr) return fail("curl_easy_init failed");
  transfer.runner = transfer.curl->multiInit();
  if (transfer.runner == nullptr) return fail("curl_multi_init failed");
  if (Expected<void> headers = requestHeaders(transfer, request); !headers) return headers;
  if (CURLcode code = applySettings(transfer, request); code != CURLE_OK) {
    return requestError(transfer, request.url, code);
  }
  // Offered by ALPN, with HTTP/1.1 as the fallback; a libcurl without HTTP/2
  // refuses the setting and simply speaks HTTP/1.1.
  Settings optional{*transfer.curl, transfer.handle};
  setLong(optional, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  return {};
}

// Points the transfer at the redirect's target, as a GET without body or as the
// same request again.
Expected<void> redirectTo(Transfer& transfer, std::string_view url, const std::string& target,
                          Redirect redirect) {
  if (!isSecureTarget(target)) {
    return postError(url, text::concat("redirect to ", text::quote(target),
                                       " refused: only https is followed"));
  }
  Settings settings{*transfer.curl, transfer.handle};
  setText(settings, CURLOPT_URL, target.c_str());
  transfer.tunnelled = goesThroughTunnel(proxyFromEnvironment(), target);
  if (redirect == Redirect::kAsGet) setLong(settings, CURLOPT_HTTPGET, 1);
  if (settings.code != CURLE_OK) return requestError(transfer, url, settings.code);
  return {};
}

// The redirect target of the answer just read; empty when the answer is final.
std::string followedTarget(const Transfer& transfer, Redirect& redirect) {
  long status = 0;
  char* location = nullptr;
  transfer.curl->easyGetinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  transfer.curl->easyGetinfo(transfer.handle, CURLINFO_REDIRECT_URL, &location);
  redirect = redirectFor(status);
  if (redirect == Redirect::kNone || location == nullptr) return "";
  return location;
}

Expected<std::string> performChain(Transfer& transfer, std::string_view url) {
  for (int redirects = 0;; ++redirects) {
    forgetAnswer(transfer);
    if (CURLcode code = runRequest(transfer); code != CURLE_OK) {
      return requestError(transfer, url, code);
    }
    Redirect redirect = Redirect::kNone;
    std::string target = followedTarget(transfer, redirect);
    if (target.empty()) return std::move(transfer.answer);
    if (redirects == kMaxRedirects) {
      return postError(url, "stopped after 10 redirects");
    }
    if (Expected<void> followed = redirectTo(transfer, url, target, redirect); !followed) {
      return std::unexpected(followed.error());
    }
  }
}

Expected<std::string> setUpAndPerform(Transfer& transfer, const PostRequest& request) {
  if (Expected<void> ready = setUp(transfer, request); !ready) {
    return std::unexpected(ready.error());
  }
  if (transfer.hooks->onReady) transfer.hooks->onReady();
  return performChain(transfer, request.url);
}

void releaseTransfer(Transfer& transfer) {
  // The multi handle goes first: it may hold the easy handle's connections.
  if (transfer.runner != nullptr) transfer.curl->multiCleanup(transfer.runner);
  if (transfer.handle != nullptr) transfer.curl->easyCleanup(transfer.handle);
  if (transfer.headers != nullptr) transfer.curl->slistFreeAll(transfer.headers);
}

// Releases the transfer's handles when the request ends, however it ends (an
// exception from building a redirect target included).
struct ReleasedAtEnd {
  Transfer& transfer;
  ~ReleasedAtEnd() { releaseTransfer(transfer); }
};

}  // namespace

Expected<std::string> post(const PostRequest& request, const PostHooks& hooks) {
  Expected<const CurlLibrary*> curl = loadCurl();
  if (!curl) return std::unexpected(curl.error());
  return post(**curl, request, hooks);
}

Expected<std::string> post(const CurlLibrary& curl, const PostRequest& request,
                           const PostHooks& hooks) {
  Transfer transfer;
  transfer.curl = &curl;
  transfer.hooks = &hooks;
  const ReleasedAtEnd release{transfer};
  return setUpAndPerform(transfer, request);
}

}  // namespace upload
