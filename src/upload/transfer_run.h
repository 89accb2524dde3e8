#pragma once

#include <curl/curl.h>

#include "upload/transfer.h"

/// Runs one request of a transfer to its end.
namespace upload {

/// The TLS handshake may take this long once the connection (or proxy tunnel) is up.
inline constexpr long kHandshakeLimitMs = 10'000;

/// Runs the request on `transfer.runner`, ending it when the TLS handshake takes
/// longer than kHandshakeLimitMs (the reason is then in `abortReason`). Returns
/// libcurl's result.
CURLcode runRequest(Transfer& transfer);

}  // namespace upload
