/*
 * Drives fake_service.py, a local HTTPS service with proxies, from the tests. makeCertificates
 * issues a throwaway CA and a server certificate into dir, which startService needs, since it
 * passes that certificate and key to the script along with the answer plan written as JSON. The
 * script reports its ports in a file and records each request as files under the service
 * directory, which requests() and proxyRequests() read back; stopService ends it.
 */
#include "upload/fake_service.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "build_config.h"
#include "run.h"
#include "support/blackbox.h"
#include "upload/upload.h"

namespace uploadtest {
namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kOpenssl[] = "/usr/bin/openssl";

void runOrFail(std::string program, std::vector<std::string> args) {
  Expected<void> ran = run::run({program, std::move(args)});
  // ASSERT_TRUE returns only from this helper, so a failed openssl step marks the test failed
  // while the caller goes on.
  ASSERT_TRUE(ran) << program << ": " << ran.error().message;
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string planJson(const std::vector<Answer>& plan) {
  std::string json = "[";
  for (const Answer& answer : plan) {
    if (json.size() > 1) json += ",";
    json += "{\"status\":" + std::to_string(answer.status) + ",\"body\":" +
            jsonString(answer.body) + ",\"gzip\":" + (answer.gzip ? "true" : "false") +
            (answer.gzipBombMiB > 0
                 ? ",\"gzip_bomb_mib\":" + std::to_string(answer.gzipBombMiB)
                 : std::string()) +
            ",\"delay\":" + std::to_string(answer.delaySeconds) + ",\"headers\":[";
    for (std::size_t i = 0; i < answer.headers.size(); ++i) {
      json += (i ? "," : "") + std::string("[") + jsonString(answer.headers[i].first) + "," +
              jsonString(answer.headers[i].second) + "]";
    }
    json += "]}";
  }
  return json + "]";
}

}  // namespace

std::string Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Lengths are compared first, so only whole names match: "content-type" finds Content-Type,
    // "content" does not.
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return "<none>";
}

std::string uploadHostName() {
  std::string host(build_config::kUploadHost);
  // Everything from the last colon on is dropped: "example.org:8443" gives "example.org", and a
  // host without a colon stays whole.
  return host.substr(0, host.rfind(':') == std::string::npos ? host.size() : host.rfind(':'));
}

void makeCertificates(const std::string& dir) {
  // EC keys on prime256v1, stored unencrypted through -nodes so no passphrase is asked.
  std::vector<std::string> ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                    "-nodes"};
  std::vector<std::string> ca = {"req", "-x509", "-days", "2", "-subj", "/CN=reelkeep test CA",
                                 "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem"};
  ca.insert(ca.end(), ecKey.begin(), ecKey.end());
  runOrFail(kOpenssl, ca);
  std::vector<std::string> request = {"req", "-subj", "/CN=" + uploadHostName(), "-keyout",
                                      dir + "/server.key", "-out", dir + "/server.csr"};
  request.insert(request.end(), ecKey.begin(), ecKey.end());
  runOrFail(kOpenssl, request);
  blackbox::writeFile(dir + "/server.ext",
                      "subjectAltName=DNS:" + uploadHostName() + ",DNS:localhost\n");
  runOrFail(kOpenssl, {"x509", "-req", "-days", "2", "-in", dir + "/server.csr", "-CA",
                       dir + "/ca.pem", "-CAkey", dir + "/ca.key", "-CAcreateserial", "-out",
                       dir + "/server.pem", "-extfile", dir + "/server.ext"});
}

Service startService(const std::string& dir, const std::vector<Answer>& plan,
                     std::vector<std::string> extraArgs) {
  Service service;
  service.dir = dir + "/requests";
  service.caFile = dir + "/ca.pem";
  // Requests of an earlier service in the same dir are removed, so numbering in requests() starts
  // again at 0.
  std::filesystem::remove_all(service.dir);
  std::filesystem::create_directories(service.dir);
  blackbox::writeFile(dir + "/plan.json", planJson(plan));
  std::vector<std::string> args = {REELKEEP_TEST_DIR "/upload/fake_service.py",
                                   "--cert", dir + "/server.pem", "--key", dir + "/server.key",
                                   "--plan", dir + "/plan.json", "--dir", service.dir};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  Expected<run::StartedWithInput> started = run::startWithInput({kPython, args});
  EXPECT_TRUE(started && started->pid) << (started ? started->pid.error() : started.error()).message;
  // release hands the write end of the script's stdin to service, keeping it open until
  // stopService.
  service.stdinFd = started ? started->input.release() : -1;
  service.pid = started ? started->pid.value_or(-1) : -1;
  std::string portsFile = service.dir + "/ports";
  EXPECT_TRUE(blackbox::eventually([&] { return std::filesystem::exists(portsFile); }, 20));
  std::istringstream ports(blackbox::readFile(portsFile));
  int proxyPort = 0;
  int socksPort = 0;
  // The script writes ports once its listeners exist, up to 20 seconds allowed; five numbers come
  // in the order TLS, proxy, plain, silent, SOCKS.
  ports >> service.tlsPort >> proxyPort >> service.plainPort >> service.silentPort >> socksPort;
  service.proxyUrl = "http://127.0.0.1:" + std::to_string(proxyPort);
  service.socksUrl = "socks5h://127.0.0.1:" + std::to_string(socksPort);
  return service;
}

void stopService(Service& service) {
  // Closing stdin ends the script and the wait reaps it; resetting both fields makes a second call
  // do nothing.
  if (service.stdinFd >= 0) close(service.stdinFd);
  if (service.pid > 0) waitpid(service.pid, nullptr, 0);
  service.stdinFd = -1;
  service.pid = -1;
}

std::vector<Request> requests(const Service& service, const std::string& listener) {
  std::vector<Request> found;
  for (int i = 0;; ++i) {
    std::string base = service.dir + "/" + listener + "-" + std::to_string(i);
    // The first missing number ends the list; a missing .body file reads as an empty body.
    if (!std::filesystem::exists(base + ".head")) break;
    std::istringstream head(blackbox::readFile(base + ".head"));
    Request request;
    std::string line;
    std::getline(head, line);
    // The first head line gives method and target; each later line is split at its first ": " into
    // name and value.
    std::istringstream(line) >> request.method >> request.target;
    while (std::getline(head, line)) {
      std::size_t colon = line.find(": ");
      request.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    request.body = blackbox::readFile(base + ".body");
    found.push_back(std::move(request));
  }
  return found;
}

std::vector<std::string> proxyRequests(const Service& service) {
  std::vector<std::string> lines;
  std::istringstream log(blackbox::readFile(service.dir + "/connect.log"));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

}  // namespace uploadtest
