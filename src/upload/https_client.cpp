#include "upload/https_client.h"

#include <strings.h>

#include <cstdlib>

#include "text.h"
#include "upload/proxy.h"

namespace upload {
namespace {

constexpr std::string_view kUserAgent = "reelkeep/" REELKEEP_VERSION;
// libcurl has one limit for the whole connection set-up: name resolution, TCP,
// proxy tunnel and TLS handshake together.
constexpr long kConnectTimeoutMs = 30'000;
// A chain holds the first request and at most 9 redirects.
constexpr long kMaxRedirects = 9;
constexpr const char* kWebProtocols = "http,https";
// libcurl would add "Accept: */*" and, for bodies over 1 MiB, "Expect: 100-continue";
// an empty value removes a header.
constexpr const char* kRemovedHeaders[] = {"Accept:", "Expect:"};

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void endOfHeaders(Transfer& transfer) {
  long status = 0;
  transfer.curl->easyGetinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  bool interim = status >= 100 && status < 200;
  bool followed = transfer.sawLocation && isFollowedRedirect(status);
  if (interim || followed || transfer.finalHeadersSeen) return;
  transfer.finalHeadersSeen = true;
  if (transfer.onFinalHeaders) transfer.onFinalHeaders();
}

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* userdata) {
  Transfer& transfer = *static_cast<Transfer*>(userdata);
  std::string_view line(data, size * count);
  constexpr std::string_view kLocation = "location:";
  if (line.starts_with("HTTP/")) {
    transfer.sawLocation = false;
  } else if (line.size() >= kLocation.size() &&
             ::strncasecmp(line.data(), kLocation.data(), kLocation.size()) == 0) {
    transfer.sawLocation = true;
  } else if (text::trim(line).empty()) {
    endOfHeaders(transfer);
  }
  return size * count;
}

std::size_t onAnswerBytes(char* data, std::size_t size, std::size_t count, void* userdata) {
  static_cast<Transfer*>(userdata)->answer.append(data, size * count);
  return size * count;
}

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

void set(Settings& settings, CURLoption option, auto value) {
  if (settings.code == CURLE_OK) {
    settings.code = settings.curl.easySetopt(settings.handle, option, value);
  }
}

void setRequest(Settings& settings, Transfer& transfer, const PostRequest& request) {
  set(settings, CURLOPT_NOSIGNAL, 1L);
  set(settings, CURLOPT_ERRORBUFFER, transfer.errorText);
  set(settings, CURLOPT_URL, request.url.c_str());
  set(settings, CURLOPT_PROTOCOLS_STR, kWebProtocols);
  set(settings, CURLOPT_POST, 1L);
  set(settings, CURLOPT_POSTFIELDS, request.body.data());
  set(settings, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  set(settings, CURLOPT_HTTPHEADER, transfer.headers);
  set(settings, CURLOPT_USERAGENT, kUserAgent.data());
  set(settings, CURLOPT_ACCEPT_ENCODING, "gzip");
  set(settings, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
}

void setRedirects(Settings& settings) {
  set(settings, CURLOPT_FOLLOWLOCATION, 1L);
  set(settings, CURLOPT_MAXREDIRS, kMaxRedirects);
  set(settings, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
  // No POST kept on 301/302/303: those are followed with a GET without body, while
  // 307/308 repeat the POST with its body.
  set(settings, CURLOPT_POSTREDIR, 0L);
}

void setProxy(Settings& settings) {
  // Set even when empty, so libcurl's own look-up of the environment (which prefers
  // the lower-case names and also reads ALL_PROXY) never applies.
  ProxySettings proxy = proxyFromEnvironment();
  set(settings, CURLOPT_PROXY, proxy.proxy.c_str());
  set(settings, CURLOPT_NOPROXY, proxy.noProxy.c_str());
  set(settings, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

void setTrust(Settings& settings) {
  // libcurl ignores the usual OpenSSL variables; without them the system store applies.
  if (const char* file = nonEmptyVariable("SSL_CERT_FILE")) set(settings, CURLOPT_CAINFO, file);
  if (const char* dir = nonEmptyVariable("SSL_CERT_DIR")) set(settings, CURLOPT_CAPATH, dir);
}

void setAnswerHandlers(Settings& settings, Transfer& transfer) {
  set(settings, CURLOPT_HEADERFUNCTION, &onHeaderLine);
  set(settings, CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(settings, CURLOPT_WRITEFUNCTION, &onAnswerBytes);
  set(settings, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
}

CURLcode applySettings(Transfer& transfer, const PostRequest& request) {
  Settings settings{*transfer.curl, transfer.handle};
  setRequest(settings, transfer, request);
  setRedirects(settings);
  setProxy(settings);
  setTrust(settings);
  setAnswerHandlers(settings, transfer);
  return settings.code;
}

MaybeError requestHeaders(Transfer& transfer, const PostRequest& request) {
  std::string contentType = text::concat("Content-Type: ", request.contentType);
  for (const char* header : {contentType.c_str(), kRemovedHeaders[0], kRemovedHeaders[1]}) {
    curl_slist* grown = transfer.curl->slistAppend(transfer.headers, header);
    if (grown == nullptr) return Error{"curl_slist_append: out of memory"};
    transfer.headers = grown;
  }
  return std::nullopt;
}

Error requestError(const Transfer& transfer, std::string_view url, CURLcode code) {
  std::string_view reason =
      transfer.errorText[0] != '\0' ? transfer.errorText : transfer.curl->easyStrerror(code);
  return Error{text::concat("Post ", text::quote(url), ": ", reason)};
}

MaybeError setUp(Transfer& transfer, const PostRequest& request) {
  Expected<const CurlLibrary*> curl = loadCurl();
  if (!curl) return curl.error();
  transfer.curl = *curl;
  transfer.handle = transfer.curl->easyInit();
  if (transfer.handle == nullptr) return Error{"curl_easy_init failed"};
  if (MaybeError failure = requestHeaders(transfer, request)) return failure;
  if (CURLcode code = applySettings(transfer, request); code != CURLE_OK) {
    return requestError(transfer, request.url, code);
  }
  // Offered by ALPN, with HTTP/1.1 as the fallback; a libcurl without HTTP/2
  // refuses the setting and simply speaks HTTP/1.1.
  transfer.curl->easySetopt(transfer.handle, CURLOPT_HTTP_VERSION,
                            static_cast<long>(CURL_HTTP_VERSION_2TLS));
  return std::nullopt;
}

}  // namespace

MaybeError preparePost(Transfer& transfer, const PostRequest& request) {
  MaybeError failure = setUp(transfer, request);
  if (failure) releaseTransfer(transfer);
  return failure;
}

Expected<std::string> finishPost(Transfer& transfer, std::string_view url) {
  CURLcode code = transfer.curl->easyPerform(transfer.handle);
  if (code != CURLE_OK) {
    Error failure = requestError(transfer, url, code);
    releaseTransfer(transfer);
    return std::unexpected(std::move(failure));
  }
  std::string answer = std::move(transfer.answer);
  releaseTransfer(transfer);
  return answer;
}

void releaseTransfer(Transfer& transfer) {
  if (transfer.curl == nullptr) return;
  if (transfer.handle != nullptr) transfer.curl->easyCleanup(transfer.handle);
  if (transfer.headers != nullptr) transfer.curl->slistFreeAll(transfer.headers);
  transfer.handle = nullptr;
  transfer.headers = nullptr;
}

}  // namespace upload
