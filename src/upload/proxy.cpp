/*
 * Reads the HTTPS proxy settings from the environment, decides whether a request's URL goes
 * through an HTTP proxy's CONNECT tunnel, and hides credentials in text meant for messages.
 * goesThroughTunnel takes the URL's host through hostOf and tests it against NO_PROXY with
 * isExemptFromProxy. That function parses the host as an address once, then tries each entry
 * either as an address and network or as a name. withoutCredentials first replaces the proxy's own
 * user information wherever it appears, then hides the user information of every URL in the
 * result.
 */
#include "upload/proxy.h"

#include <arpa/inet.h>
#include <strings.h>

#include <array>
#include <cstdlib>
#include <optional>

namespace upload {
namespace {

// Put in place of hidden user information; the "@" after it is kept.
constexpr std::string_view kHidden = "***";

// Takes the first of the two variables that is set and non-empty, else "", which callers read as
// no proxy or no exemptions.
std::string firstSet(const char* preferred, const char* fallback) {
  for (const char* name : {preferred, fallback}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// The length check comes first so strncasecmp compares both views whole and never reads past
// either.
bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A name matches itself and the names under it: "example.com" covers
// "www.example.com" but not "notexample.com".
bool nameMatches(std::string_view host, std::string_view entry) {
  if (entry.ends_with('.')) entry.remove_suffix(1);
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (host.ends_with('.')) host.remove_suffix(1);
  // An entry of only dots ends up empty and matches nothing.
  if (entry.empty() || entry.size() > host.size()) return false;
  std::string_view tail = host.substr(host.size() - entry.size());
  bool wholeLabel = entry.size() == host.size() || host[host.size() - entry.size() - 1] == '.';
  return wholeLabel && sameLetters(tail, entry);
}

// family stays 0 until parsing succeeds; IPv4 uses the first 4 of the 16 bytes.
struct Address {
  int family = 0;
  std::array<unsigned char, 16> bytes{};
};

std::optional<Address> parseAddress(std::string_view text) {
  // inet_pton needs a NUL-terminated string, hence the copy; text this long is no address of
  // either family.
  if (text.size() >= 64) return std::nullopt;
  std::string copy(text);
  Address address;
  for (int family : {AF_INET, AF_INET6}) {
    if (::inet_pton(family, copy.c_str(), address.bytes.data()) == 1) {
      address.family = family;
      return address;
    }
  }
  return std::nullopt;
}

// "ADDRESS" or "ADDRESS/BITS"; no bits means the whole address.
bool addressMatches(const Address& host, std::string_view entry) {
  std::size_t slash = entry.find('/');
  std::optional<Address> network = parseAddress(entry.substr(0, slash));
  // An IPv4 entry never matches an IPv6 host, nor the other way round.
  if (!network || network->family != host.family) return false;
  int width = host.family == AF_INET ? 32 : 128;
  int bits = width;
  if (slash != std::string_view::npos) bits = std::atoi(std::string(entry.substr(slash + 1)).c_str());
  // A missing, non-numeric, zero or too large width compares the whole address, so "/0" does not
  // match every host.
  if (bits <= 0 || bits > width) bits = width;
  for (int bit = 0; bit < bits; ++bit) {
    // Bits are compared from the most significant one: for "/12" all of byte 0 and the top four
    // bits of byte 1 (masks 0x80 down to 0x10).
    int mask = 0x80 >> (bit % 8);
    if ((host.bytes[bit / 8] & mask) != (network->bytes[bit / 8] & mask)) return false;
  }
  return true;
}

std::string_view afterScheme(std::string_view url) {
  std::size_t scheme = url.find("://");
  // Without "://" the whole string is read as starting at the authority.
  return scheme == std::string_view::npos ? url : url.substr(scheme + 3);
}

// The host of a URL: no user information, no port, an IPv6 address in brackets.
std::string_view hostOf(std::string_view url) {
  std::string_view authority = afterScheme(url);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last "@" is taken because a password may hold one.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
  // Dropping everything from the last ':' removes the port; without a ':' rfind gives npos and the
  // authority stays whole.
  return authority.substr(0, authority.rfind(':'));
}

bool isSocksProxy(std::string_view proxy) {
  std::size_t scheme = proxy.find("://");
  return scheme != std::string_view::npos && scheme >= 5 &&
         sameLetters(proxy.substr(0, 5), "socks");
}

// Where a URL quoted in a message ends.
std::size_t urlEnd(std::string_view text, std::size_t from) {
  std::size_t end = text.find_first_of(" \t\r\n'\"`<>", from);
  return end == std::string_view::npos ? text.size() : end;
}

// A password may hold an unescaped "@": everything up to the last "@" of the URL
// is hidden. A path that holds an "@" loses a little of itself: that is the safe side.
std::string withoutUserInfo(std::string_view text) {
  std::string shown;
  std::size_t done = 0;
  for (std::size_t scheme; (scheme = text.find("://", done)) != std::string_view::npos;) {
    std::size_t start = scheme + 3;
    // Only an "@" before the URL's end counts, so an "@" later in the message is not taken for
    // this URL's.
    std::size_t at = text.substr(start, urlEnd(text, start) - start).rfind('@');
    shown.append(text.substr(done, start - done));
    done = start;
    if (at != std::string_view::npos) {
      shown.append(kHidden);
      done = start + at;
    }
  }
  return shown.append(text.substr(done));
}

// The secret must not be empty, or the search would never advance; the one caller passes text that
// ends in "@".
std::string replaceAll(std::string_view text, std::string_view secret, std::string_view by) {
  std::string shown;
  std::size_t done = 0;
  for (std::size_t at; (at = text.find(secret, done)) != std::string_view::npos;) {
    shown.append(text.substr(done, at - done)).append(by);
    done = at + secret.size();
  }
  return shown.append(text.substr(done));
}

}  // namespace

ProxySettings proxyFromEnvironment() {
  return {firstSet("HTTPS_PROXY", "https_proxy"), firstSet("NO_PROXY", "no_proxy")};
}

bool isExemptFromProxy(std::string_view noProxy, std::string_view host) {
  // Only a list that is exactly "*" exempts every host.
  if (noProxy == "*") return true;
  bool bracketed = host.starts_with('[') && host.ends_with(']');
  // Brackets are removed so "[::1]" parses as an IPv6 address.
  if (bracketed) host = host.substr(1, host.size() - 2);
  std::optional<Address> address = parseAddress(host);
  std::size_t next = 0;
  while (next < noProxy.size()) {
    std::size_t start = noProxy.find_first_not_of(" \t,", next);
    if (start == std::string_view::npos) break;
    // When no separator follows, next becomes npos, which ends the loop after this entry.
    next = noProxy.find_first_of(" \t,", start);
    std::string_view entry = noProxy.substr(start, next - start);
    if (address ? addressMatches(*address, entry) : nameMatches(host, entry)) return true;
  }
  return false;
}

bool goesThroughTunnel(const ProxySettings& settings, std::string_view url) {
  // An empty proxy or a SOCKS proxy means no CONNECT tunnel.
  if (settings.proxy.empty() || isSocksProxy(settings.proxy)) return false;
  return !isExemptFromProxy(settings.noProxy, hostOf(url));
}

std::string withoutCredentials(std::string_view text, std::string_view proxy) {
  // A proxy value without a scheme is shown as given; its credentials are known
  // by the "@" that ends them.
  std::string_view value = afterScheme(proxy);
  std::size_t at = value.rfind('@');
  std::string shown = at == std::string_view::npos
                          ? std::string(text)
                          : replaceAll(text, value.substr(0, at + 1), "***@");
  return withoutUserInfo(shown);
}

}  // namespace upload
