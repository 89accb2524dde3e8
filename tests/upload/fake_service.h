#pragma once

// A local stand-in for the file-drop service (fake_service.py): HTTPS on 127.0.0.1
// with a certificate for the upload host from a throwaway CA, reached through a
// local CONNECT proxy named in HTTPS_PROXY. Nothing leaves the machine.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uploadtest {

/// One answer of the service.
struct Answer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers = {};
  bool gzip = false;
  int gzipBombMiB = 0;  ///< when set, the body is this many MiB of zeros, gzip-coded
  int delaySeconds = 0;  ///< how long the service takes to answer
};

/// One request as the service received it.
struct Request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  /// The value of the first header NAME (case-insensitive); "<none>" when absent.
  std::string header(std::string_view name) const;
};

struct Service {
  std::string dir;       ///< where requests are recorded
  std::string caFile;    ///< the throwaway CA, for SSL_CERT_FILE
  std::string proxyUrl;  ///< for HTTPS_PROXY
  int tlsPort = 0;       ///< the HTTPS listener, for direct requests to localhost
  int plainPort = 0;     ///< the plain-HTTP listener, "{plain_port}" in the plan
  int silentPort = 0;    ///< a listener that accepts and never answers
  std::string socksUrl;  ///< a SOCKS5 proxy to the same place as proxyUrl
  int stdinFd = -1;      ///< closing it ends the service
  pid_t pid = -1;
};

/// The upload host's name without a port: what the certificate must name.
std::string uploadHostName();

/// A CA and a certificate for the upload host (and localhost, for direct requests)
/// signed by it, in `dir`; a failing openssl step fails the test.
void makeCertificates(const std::string& dir);

/// Starts the service in `dir` (which holds the certificates) answering with `plan`.
Service startService(const std::string& dir, const std::vector<Answer>& plan,
                     std::vector<std::string> extraArgs = {});

/// Ends the service and waits for it; safe to call more than once.
void stopService(Service& service);

/// Every request the service has recorded, in order; with "plain", those that
/// reached the plain-HTTP listener.
std::vector<Request> requests(const Service& service, const std::string& listener = "request");

/// The request lines the proxy received.
std::vector<std::string> proxyRequests(const Service& service);

}  // namespace uploadtest
