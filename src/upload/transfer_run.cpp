#include "upload/transfer_run.h"

#include <sys/socket.h>

#include <chrono>

#include "upload/transfer_callbacks.h"

namespace upload {
namespace {

using Clock = std::chrono::steady_clock;

// How long a wait for the connection's sockets lasts at most: how late an overdue
// handshake may be noticed. (Unlike curl_multi_wait, the poll waits even while
// libcurl has no socket to offer.)
constexpr int kWaitMs = 200;

// Watches one request's TLS handshake, which starts once the connection is up: its
// TCP connection made and, through an HTTP proxy's tunnel, the tunnel's answer in. libcurl reports
// its own timings only once the whole connection is up, TLS included, so the loop
// looks at the sockets and the tunnel's answer itself after every step; both wake it.
struct HandshakeWatch {
  bool started = false;
  Clock::time_point start{};
  bool over = false;  ///< no more looks needed for this request
};

long longInfo(const Transfer& transfer, CURLINFO info) {
  long value = 0;
  transfer.curl->easyGetinfo(transfer.handle, info, &value);
  return value;
}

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
  if (transfer.curl->easyGetinfo(transfer.handle, info, &value) != CURLE_OK) return -1;
  return value;
}

// Whether the TLS handshake is over: libcurl has timed its end, or the request is
// about to go out (on a reused connection, which has no handshake to time).
// Without these timings, better no limit than a wrong one.
bool handshakeOver(const Transfer& transfer) {
  return timeInfo(transfer, CURLINFO_APPCONNECT_TIME_T) != 0 ||
         timeInfo(transfer, CURLINFO_PRETRANSFER_TIME_T) != 0;
}

bool connectionUp(const Transfer& transfer) {
  // Through a tunnel the handshake begins once the proxy has answered the CONNECT;
  // straight to the host, or through a SOCKS proxy, at the TCP connection.
  if (transfer.tunnelled && longInfo(transfer, CURLINFO_HTTP_CONNECTCODE) == 0) return false;
  return anySocketConnected(transfer);
}

bool handshakeOverdue(const Transfer& transfer, HandshakeWatch& watch) {
  if (watch.over) return false;
  if (handshakeOver(transfer)) {
    watch.over = true;
    return false;
  }
  if (!connectionUp(transfer)) return false;
  Clock::time_point now = Clock::now();
  if (!watch.started) {
    watch.started = true;
    watch.start = now;
  }
  return now - watch.start > std::chrono::milliseconds(kHandshakeLimitMs);
}

CURLcode multiFailure(CURLMcode code) {
  return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
}

// The request's result, once libcurl reports it done.
CURLcode finalResult(const Transfer& transfer) {
  int queued = 0;
  while (CURLMsg* message = transfer.curl->multiInfoRead(transfer.runner, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.handle) {
      return message->data.result;
    }
  }
  return CURLE_FAILED_INIT;
}

CURLcode runAdded(Transfer& transfer) {
  HandshakeWatch watch;
  for (;;) {
    int running = 0;
    if (CURLMcode code = transfer.curl->multiPerform(transfer.runner, &running); code != CURLM_OK) {
      return multiFailure(code);
    }
    if (running == 0) return finalResult(transfer);
    if (handshakeOverdue(transfer, watch)) {
      keepAbortReason(transfer, "TLS handshake timed out after 10 s");
      return CURLE_OPERATION_TIMEDOUT;
    }
    if (CURLMcode code = transfer.curl->multiPoll(transfer.runner, nullptr, 0, kWaitMs, nullptr);
        code != CURLM_OK) {
      return multiFailure(code);
    }
  }
}

}  // namespace

CURLcode runRequest(Transfer& transfer) {
  if (CURLMcode code = transfer.curl->multiAddHandle(transfer.runner, transfer.handle);
      code != CURLM_OK) {
    return multiFailure(code);
  }
  CURLcode result = runAdded(transfer);
  transfer.curl->multiRemoveHandle(transfer.runner, transfer.handle);
  return result;
}

}  // namespace upload
