#pragma once

#include <cstddef>

#include "upload/transfer.h"

/// What libcurl calls back while a transfer runs; the user data is the Transfer.
/// None lets an exception out into libcurl's C frames: a failure ends the transfer,
/// its reason kept in `abortReason`.
namespace upload {

/// The service answers with a URL or a short complaint; a longer answer is refused.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;

/// Watches the answer's headers and reports the final answer's arrival.
std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* transfer);

/// Keeps the answer body, up to kMaxAnswerBytes once decoded.
std::size_t onAnswerBytes(char* data, std::size_t size, std::size_t count, void* transfer);

/// Keeps the connection's sockets in `sockets`, from their creation to their closing.
int onSocketCreated(void* transfer, curl_socket_t fd, curlsocktype purpose);
int onSocketClosing(void* transfer, curl_socket_t fd);

/// Clears what the callbacks learnt about an answer, before the next request.
void forgetAnswer(Transfer& transfer);

/// Keeps why the transfer was ended, for its error message.
void keepAbortReason(Transfer& transfer, const char* reason);

}  // namespace upload
