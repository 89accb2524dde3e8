/*
 * The libcurl callbacks of a Transfer. The header callback follows status and Location lines to
 * call onFinalHeaders once; the body callback collects the answer up to its cap; the socket
 * callbacks keep the list the run loop checks for a connection. All but onSocketClosing run their
 * work through guarded, turning an exception into an abort reason and the value that makes libcurl
 * fail.
 */
#include "upload/transfer_callbacks.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "text.h"
#include "upload/redirect.h"

namespace upload {
namespace {

// Runs a callback's work; an exception ends the transfer instead of unwinding
// through libcurl, which is C.
template <class Result, class Work>
Result guarded(Transfer& transfer, Result abort, Work work) noexcept {
  try {
    // The abort value (0 bytes, or CURL_SOCKOPT_ERROR) makes libcurl end the transfer with an
    // error.
    return work();
  } catch (const std::exception& failure) {
    keepAbortReason(transfer, failure.what());
  } catch (...) {
    keepAbortReason(transfer, "unknown failure");
  }
  return abort;
}

void endOfHeaders(Transfer& transfer) {
  long status = 0;
  transfer.curl->easyGetinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  bool interim = status >= 100 && status < 200;
  bool followed = transfer.sawLocation && redirectFor(status) != Redirect::kNone;
  // Example: after "100 Continue" and then "200 OK" the hook fires at the 200's blank line only; a
  // 302 without a Location is the final answer.
  if (interim || followed || transfer.finalHeadersSeen) return;
  transfer.finalHeadersSeen = true;
  if (transfer.hooks->onFinalHeaders) transfer.hooks->onFinalHeaders();
}

void watchHeader(Transfer& transfer, std::string_view line) {
  constexpr std::string_view kLocation = "location:";
  // A status line starts a new answer's headers, so a Location seen in an earlier answer no longer
  // counts.
  if (line.starts_with("HTTP/")) {
    transfer.sawLocation = false;
  } else if (line.size() >= kLocation.size() &&
             ::strncasecmp(line.data(), kLocation.data(), kLocation.size()) == 0) {
    transfer.sawLocation = true;
  } else if (text::trim(line).empty()) {
    // The blank CRLF line, empty once trimmed, ends a header block.
    endOfHeaders(transfer);
  }
}

}  // namespace

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* userdata) {
  Transfer& transfer = *static_cast<Transfer*>(userdata);
  return guarded(transfer, std::size_t{0}, [&] {
    watchHeader(transfer, std::string_view(data, size * count));
    return size * count;
  });
}

std::size_t onAnswerBytes(char* data, std::size_t size, std::size_t count, void* userdata) {
  Transfer& transfer = *static_cast<Transfer*>(userdata);
  return guarded(transfer, std::size_t{0}, [&] {
    std::size_t bytes = size * count;
    // Written as a subtraction so the test cannot overflow; the answer never grows past the cap.
    if (bytes > kMaxAnswerBytes - transfer.answer.size()) {
      keepAbortReason(transfer, "the answer is larger than 1 MiB");
      return std::size_t{0};
    }
    transfer.answer.append(data, bytes);
    return bytes;
  });
}

int onSocketCreated(void* userdata, curl_socket_t fd, curlsocktype) {
  Transfer& transfer = *static_cast<Transfer*>(userdata);
  return guarded(transfer, int{CURL_SOCKOPT_ERROR}, [&] {
    transfer.sockets.push_back(fd);
    return int{CURL_SOCKOPT_OK};
  });
}

int onSocketClosing(void* userdata, curl_socket_t fd) {
  Transfer& transfer = *static_cast<Transfer*>(userdata);
  std::erase(transfer.sockets, fd);
  // Returns close's result, which libcurl takes as the callback's.
  return ::close(fd);
}

void keepAbortReason(Transfer& transfer, const char* reason) {
  // The reason is truncated to 255 bytes and NUL-terminated; a later reason overwrites it.
  std::snprintf(transfer.abortReason, sizeof transfer.abortReason, "%s", reason);
}

void forgetAnswer(Transfer& transfer) {
  // finalHeadersSeen and abortReason are kept across requests.
  transfer.sawLocation = false;
  transfer.answer.clear();
}

}  // namespace upload
