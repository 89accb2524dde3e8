// libcurl before 7.85 knows the protocol list only as a bit mask, which later
// versions mark deprecated; both forms are used below.
#define CURL_DISABLE_DEPRECATION

#include "upload/https_client.h"

#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <vector>

#include "build_config.h"
#include "text.h"
#include "upload/proxy.h"

// One request's life, top to bottom: what libcurl calls back while it runs, the
// options it is set up with, the loop that runs it, the chain of redirects it
// follows, and post(), which does all of that and cleans up.
namespace upload {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl has one limit for the whole connection set-up: name resolution, TCP,
// proxy tunnel and TLS handshake together. The handshake has its own, shorter one
// once the connection (or proxy tunnel) is up.
constexpr long kConnectTimeoutMs = 30'000;
constexpr long kHandshakeLimitMs = 10'000;
// How long a wait for the connection's sockets lasts at most: how late an overdue
// handshake may be noticed. (Unlike curl_multi_wait, the poll waits even while
// libcurl has no socket to offer.)
constexpr int kWaitMs = 200;
// The service answers with a URL or a short complaint; a longer answer is refused.
constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;
// A chain holds the first request and at most this many redirects.
constexpr int kMaxRedirects = 9;
// libcurl would add "Accept: */*" and, for bodies over 1 MiB, "Expect: 100-continue";
// an empty value removes a header.
constexpr const char* kRemovedHeaders[] = {"Accept:", "Expect:"};

/// One post() in progress: what libcurl is given and what its callbacks learn. Its
/// address is handed to libcurl, so it stays where post() made it; its handles are
/// released when it goes, however the request ends.
struct Transfer {
  const CurlLibrary& curl;
  const PostHooks& hooks;
  const ProxySettings proxy;  ///< read once: libcurl's route and ours must agree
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

  Transfer(const CurlLibrary& library, const PostHooks& postHooks)
      : curl(library), hooks(postHooks), proxy(proxyFromEnvironment()) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    // The multi handle goes first: it may hold the easy handle's connections.
    if (runner != nullptr) curl.multiCleanup(runner);
    if (handle != nullptr) curl.easyCleanup(handle);
    if (headers != nullptr) curl.slistFreeAll(headers);
  }
};

// ---- Redirects: which answers send the request elsewhere, and how.

enum class Redirect {
  kNone,        // the answer is final, whatever its Location
  kAsGet,       // 301, 302, 303: followed with a GET without body
  kRepeatPost,  // 307, 308: the POST is repeated with its body
};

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

long longInfo(const Transfer& transfer, CURLINFO info) {
  long value = 0;
  transfer.curl.easyGetinfo(transfer.handle, info, &value);
  return value;
}

// ---- What libcurl calls back. None lets an exception out into libcurl's C frames:
// a failure ends the transfer, its reason kept in `abortReason`.

void keepAbortReason(Transfer& transfer, const char* reason) {
  std::snprintf(transfer.abortReason, sizeof transfer.abortReason, "%s", reason);
}

// Runs a callback's work; an exception ends the transfer with `abort` instead of
// unwinding through libcurl, which is C.
template <class Result, class Work>
Result abortingOnException(Transfer& transfer, Result abort, Work work) noexcept {
  try {
    return work();
  } catch (const std::exception& failure) {
    keepAbortReason(transfer, failure.what());
  } catch (...) {
    keepAbortReason(transfer, "unknown failure");
  }
  return abort;
}

void reportFinalHeadersOnce(Transfer& transfer) {
  long status = longInfo(transfer, CURLINFO_RESPONSE_CODE);
  bool interim = status >= 100 && status < 200;
  bool followed = transfer.sawLocation && redirectFor(status) != Redirect::kNone;
  if (interim || followed || transfer.finalHeadersSeen) return;
  transfer.finalHeadersSeen = true;
  if (transfer.hooks.onFinalHeaders) transfer.hooks.onFinalHeaders();
}

void watchHeaderLine(Transfer& transfer, std::string_view line) {
  constexpr std::string_view kLocation = "location:";
  if (line.starts_with("HTTP/")) {
    transfer.sawLocation = false;
  } else if (line.size() >= kLocation.size() &&
             ::strncasecmp(line.data(), kLocation.data(), kLocation.size()) == 0) {
    transfer.sawLocation = true;
  } else if (text::trim(line).empty()) {
    reportFinalHeadersOnce(transfer);
  }
}

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* userdata) {
  Transfer& transfer = *static_cast<Transfer*>(userdata);
  return abortingOnException(transfer, std::size_t{0}, [&] {
    watchHeaderLine(transfer, std::string_view(data, size * count));
    return size * count;
  });
}

// Keeps the answer body, up to kMaxAnswerBytes once decoded.
std::size_t onAnswerBytes(char* data, std::size_t size, std::size_t count, void* userdata) {
  Transfer& transfer = *static_cast<Transfer*>(userdata);
  return abortingOnException(transfer, std::size_t{0}, [&] {
    std::size_t bytes = size * count;
    if (bytes > kMaxAnswerBytes - transfer.answer.size()) {
      keepAbortReason(transfer, "the answer is larger than 1 MiB");
      return std::size_t{0};
    }
    transfer.answer.append(data, bytes);
    return bytes;
  });
}

// The connection's sockets are kept from their creation to their closing, for the
// handshake watch.
int onSocketCreated(void* userdata, curl_socket_t fd, curlsocktype) {
  Transfer& transfer = *static_cast<Transfer*>(userdata);
  return abortingOnException(transfer, int{CURL_SOCKOPT_ERROR}, [&] {
    transfer.sockets.push_back(fd);
    return int{CURL_SOCKOPT_OK};
  });
}

int onSocketClosing(void* userdata, curl_socket_t fd) {
  Transfer& transfer = *static_cast<Transfer*>(userdata);
  std::erase(transfer.sockets, fd);
  return ::close(fd);
}

// ---- Options. After a refused option the rest are skipped.

struct Options {
  const CurlLibrary& curl;
  CURL* handle;
  CURLcode firstFailure = CURLE_OK;
};

// libcurl's setter reads its third argument as the type the option implies, so each
// kind of value has a setter of its own that passes exactly that type.
template <class Value>
void setRaw(Options& options, CURLoption option, Value value) {
  if (options.firstFailure == CURLE_OK) {
    options.firstFailure = options.curl.easySetopt(options.handle, option, value);
  }
}

void setLong(Options& options, CURLoption option, long value) { setRaw(options, option, value); }

void setOffset(Options& options, CURLoption option, curl_off_t value) {
  setRaw(options, option, value);
}

void setText(Options& options, CURLoption option, const char* value) {
  setRaw(options, option, value);
}

void setPointer(Options& options, CURLoption option, const void* value) {
  setRaw(options, option, value);
}

template <class Result, class... Args>
void setCallback(Options& options, CURLoption option, Result (*callback)(Args...)) {
  setRaw(options, option, callback);
}

const char* nonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Plain http:// is never spoken, so a recording can't go out in clear text. A
// libcurl before 7.85 refuses the list as text and takes the bit mask.
void setHttpsOnly(Options& options) {
  setText(options, CURLOPT_PROTOCOLS_STR, "https");
  if (options.firstFailure == CURLE_UNKNOWN_OPTION) {
    options.firstFailure = CURLE_OK;
    setLong(options, CURLOPT_PROTOCOLS, CURLPROTO_HTTPS);
  }
}

void setRequest(Options& options, Transfer& transfer, const PostRequest& request) {
  setLong(options, CURLOPT_NOSIGNAL, 1);
  setPointer(options, CURLOPT_ERRORBUFFER, transfer.errorText);
  setText(options, CURLOPT_URL, request.url.c_str());
  transfer.tunnelled = goesThroughTunnel(transfer.proxy, request.url);
  setHttpsOnly(options);
  setLong(options, CURLOPT_POST, 1);
  setPointer(options, CURLOPT_POSTFIELDS, request.body.data());
  setOffset(options, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  setPointer(options, CURLOPT_HTTPHEADER, transfer.headers);
  setText(options, CURLOPT_USERAGENT, build_config::kUserAgent.data());
  setText(options, CURLOPT_ACCEPT_ENCODING, "gzip");
  setLong(options, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  // Redirects are followed by followRedirects(): libcurl would follow every 3xx answer.
  setLong(options, CURLOPT_FOLLOWLOCATION, 0);
}

// Set even when empty, so libcurl's own look-up of the environment (which prefers
// the lower-case names and also reads ALL_PROXY) never applies.
void setProxy(Options& options, const ProxySettings& proxy) {
  setText(options, CURLOPT_PROXY, proxy.proxy.c_str());
  setText(options, CURLOPT_NOPROXY, proxy.noProxy.c_str());
  setLong(options, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1);
}

void setTrust(Options& options) {
  // libcurl ignores the usual OpenSSL variables; without them the system store applies.
  if (const char* file = nonEmptyVariable("SSL_CERT_FILE")) setText(options, CURLOPT_CAINFO, file);
  if (const char* dir = nonEmptyVariable("SSL_CERT_DIR")) setText(options, CURLOPT_CAPATH, dir);
}

void setCallbacks(Options& options, Transfer& transfer) {
  void* data = &transfer;
  setCallback(options, CURLOPT_HEADERFUNCTION, &onHeaderLine);
  setPointer(options, CURLOPT_HEADERDATA, data);
  setCallback(options, CURLOPT_WRITEFUNCTION, &onAnswerBytes);
  setPointer(options, CURLOPT_WRITEDATA, data);
  setCallback(options, CURLOPT_SOCKOPTFUNCTION, &onSocketCreated);
  setPointer(options, CURLOPT_SOCKOPTDATA, data);
  setCallback(options, CURLOPT_CLOSESOCKETFUNCTION, &onSocketClosing);
  setPointer(options, CURLOPT_CLOSESOCKETDATA, data);
}

CURLcode applyOptions(Transfer& transfer, const PostRequest& request) {
  Options options{transfer.curl, transfer.handle};
  setRequest(options, transfer, request);
  setProxy(options, transfer.proxy);
  setTrust(options);
  setCallbacks(options, transfer);
  return options.firstFailure;
}

Expected<void> addRequestHeaders(Transfer& transfer, const PostRequest& request) {
  std::string contentType = text::concat("Content-Type: ", request.contentType);
  for (const char* header : {contentType.c_str(), kRemovedHeaders[0], kRemovedHeaders[1]}) {
    curl_slist* grown = transfer.curl.slistAppend(transfer.headers, header);
    if (grown == nullptr) return fail("curl_slist_append: out of memory");
    transfer.headers = grown;
  }
  return {};
}

// libcurl's messages may quote the proxy, password and all; the message is shown
// and logged, and /tmp/reelkeep.log is readable by every local user.
std::unexpected<Error> postError(const Transfer& transfer, std::string_view url,
                                 std::string_view reason) {
  return fail(withoutCredentials(text::concat("Post ", text::quote(url), ": ", reason),
                                 transfer.proxy.proxy));
}

std::unexpected<Error> requestError(const Transfer& transfer, std::string_view url, CURLcode code) {
  if (transfer.abortReason[0] != '\0') return postError(transfer, url, transfer.abortReason);
  if (transfer.errorText[0] != '\0') return postError(transfer, url, transfer.errorText);
  return postError(transfer, url, transfer.curl.easyStrerror(code));
}

Expected<void> setUp(Transfer& transfer, const PostRequest& request) {
  transfer.handle = transfer.curl.easyInit();
  if (transfer.handle == nullptr) return fail("curl_easy_init failed");
  transfer.runner = transfer.curl.multiInit();
  if (transfer.runner == nullptr) return fail("curl_multi_init failed");
  if (Expected<void> headers = addRequestHeaders(transfer, request); !headers) return headers;
  if (CURLcode code = applyOptions(transfer, request); code != CURLE_OK) {
    return requestError(transfer, request.url, code);
  }
  // Offered by ALPN, with HTTP/1.1 as the fallback; a libcurl without HTTP/2
  // refuses the option and simply speaks HTTP/1.1.
  Options optional{transfer.curl, transfer.handle};
  setLong(optional, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  return {};
}

// ---- The loop that runs one request, with a watch on its TLS handshake.

// The handshake starts once the connection is up: its TCP connection made and,
// through an HTTP proxy's tunnel, the tunnel's answer in. libcurl reports its own
// timings only once the whole connection is up, TLS included, so the loop looks at
// the sockets and the tunnel's answer itself after every step; both wake it.
struct HandshakeWatch {
  std::optional<Clock::time_point> connectionUpAt;
  bool handshakeDone = false;  ///< no more looks needed for this request
};

bool anySocketConnected(const Transfer& transfer) {
  for (curl_socket_t fd : transfer.sockets) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) return true;
  }
  return false;
}

curl_off_t timeInfo(const Transfer& transfer, CURLINFO info) {
  curl_off_t value = 0;
  if (transfer.curl.easyGetinfo(transfer.handle, info, &value) != CURLE_OK) return -1;
  return value;
}

// libcurl has timed the handshake's end, or the request is about to go out (on a
// reused connection, which has no handshake to time). Without these timings,
// better no limit than a wrong one.
bool handshakeIsOver(const Transfer& transfer) {
  return timeInfo(transfer, CURLINFO_APPCONNECT_TIME_T) != 0 ||
         timeInfo(transfer, CURLINFO_PRETRANSFER_TIME_T) != 0;
}

bool connectionIsUp(const Transfer& transfer) {
  // Through a tunnel the handshake begins once the proxy has answered the CONNECT;
  // straight to the host, or through a SOCKS proxy, at the TCP connection.
  if (transfer.tunnelled && longInfo(transfer, CURLINFO_HTTP_CONNECTCODE) == 0) return false;
  return anySocketConnected(transfer);
}

bool handshakeIsOverdue(const Transfer& transfer, HandshakeWatch& watch) {
  if (watch.handshakeDone) return false;
  if (handshakeIsOver(transfer)) {
    watch.handshakeDone = true;
    return false;
  }
  if (!connectionIsUp(transfer)) return false;
  Clock::time_point now = Clock::now();
  if (!watch.connectionUpAt) watch.connectionUpAt = now;
  return now - *watch.connectionUpAt > std::chrono::milliseconds(kHandshakeLimitMs);
}

CURLcode multiFailure(CURLMcode code) {
  return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
}

// The request's result, once libcurl reports it done.
CURLcode finalResult(const Transfer& transfer) {
  int queued = 0;
  while (CURLMsg* message = transfer.curl.multiInfoRead(transfer.runner, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.handle) {
      return message->data.result;
    }
  }
  return CURLE_FAILED_INIT;
}

// Performs and waits until the added request is done, or its handshake is overdue.
CURLcode runUntilDone(Transfer& transfer) {
  HandshakeWatch watch;
  for (;;) {
    int running = 0;
    if (CURLMcode code = transfer.curl.multiPerform(transfer.runner, &running); code != CURLM_OK) {
      return multiFailure(code);
    }
    if (running == 0) return finalResult(transfer);
    if (handshakeIsOverdue(transfer, watch)) {
      keepAbortReason(transfer, "TLS handshake timed out after 10 s");
      return CURLE_OPERATION_TIMEDOUT;
    }
    if (CURLMcode code = transfer.curl.multiPoll(transfer.runner, nullptr, 0, kWaitMs, nullptr);
        code != CURLM_OK) {
      return multiFailure(code);
    }
  }
}

// Adds the request, runs it to its end and removes it again. Returns libcurl's result.
CURLcode runOneRequest(Transfer& transfer) {
  transfer.sawLocation = false;  // a new answer, nothing learnt about it yet
  transfer.answer.clear();
  if (CURLMcode code = transfer.curl.multiAddHandle(transfer.runner, transfer.handle);
      code != CURLM_OK) {
    return multiFailure(code);
  }
  CURLcode result = runUntilDone(transfer);
  transfer.curl.multiRemoveHandle(transfer.runner, transfer.handle);
  return result;
}

// ---- The redirect chain.

struct NextHop {
  std::string url;
  Redirect how;
};

// Where the answer just read sends the request; nothing when the answer is final.
std::optional<NextHop> nextHop(const Transfer& transfer) {
  Redirect how = redirectFor(longInfo(transfer, CURLINFO_RESPONSE_CODE));
  char* location = nullptr;
  transfer.curl.easyGetinfo(transfer.handle, CURLINFO_REDIRECT_URL, &location);
  if (how == Redirect::kNone || location == nullptr || *location == '\0') return std::nullopt;
  return NextHop{location, how};
}

// Only https:// targets are followed: the recording never goes out in clear text.
bool isSecureTarget(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  return url.size() >= kScheme.size() &&
         ::strncasecmp(url.data(), kScheme.data(), kScheme.size()) == 0;
}

// Points the transfer at the next hop, as a GET without body or as the same
// request again.
Expected<void> pointAt(Transfer& transfer, std::string_view url, const NextHop& hop) {
  if (!isSecureTarget(hop.url)) {
    return postError(transfer, url,
                     text::concat("redirect to ", text::quote(hop.url),
                                  " refused: only https is followed"));
  }
  Options options{transfer.curl, transfer.handle};
  setText(options, CURLOPT_URL, hop.url.c_str());
  transfer.tunnelled = goesThroughTunnel(transfer.proxy, hop.url);
  if (hop.how == Redirect::kAsGet) setLong(options, CURLOPT_HTTPGET, 1);
  if (options.firstFailure != CURLE_OK) return requestError(transfer, url, options.firstFailure);
  return {};
}

Expected<std::string> followRedirects(Transfer& transfer, std::string_view url) {
  for (int redirects = 0;; ++redirects) {
    if (CURLcode code = runOneRequest(transfer); code != CURLE_OK) {
      return requestError(transfer, url, code);
    }
    std::optional<NextHop> hop = nextHop(transfer);
    if (!hop) return std::move(transfer.answer);
    if (redirects == kMaxRedirects) return postError(transfer, url, "stopped after 10 redirects");
    if (Expected<void> pointed = pointAt(transfer, url, *hop); !pointed) {
      return std::unexpected(pointed.error());
    }
  }
}

}  // namespace

Expected<std::string> post(const PostRequest& request, const PostHooks& hooks) {
  Expected<const CurlLibrary*> curl = loadCurl();
  if (!curl) return std::unexpected(curl.error());
  return post(**curl, request, hooks);
}

Expected<std::string> post(const CurlLibrary& curl, const PostRequest& request,
                           const PostHooks& hooks) {
  Transfer transfer(curl, hooks);
  if (Expected<void> ready = setUp(transfer, request); !ready) {
    return std::unexpected(ready.error());
  }
  if (hooks.onReady) hooks.onReady();
  return followRedirects(transfer, request.url);
}

}  // namespace upload
