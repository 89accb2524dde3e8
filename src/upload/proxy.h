#pragma once

#include <string>
#include <string_view>

namespace upload {

/// The proxy an HTTPS request takes, and the hosts that go direct.
struct ProxySettings {
  std::string proxy;    ///< HTTPS_PROXY, else https_proxy; empty: no proxy
  std::string noProxy;  ///< NO_PROXY, else no_proxy
};

/// Reads the proxy variables; an empty variable counts as unset.
ProxySettings proxyFromEnvironment();

/// Whether NO_PROXY's list exempts `host` (a name, an IPv4 address or a bracketed
/// IPv6 address), by libcurl's rule: "*" alone exempts every host; entries are
/// separated by commas or blanks; a name matches itself and its subdomains, with
/// leading and trailing dots ignored; an address matches an address, or a network
/// written as ADDRESS/BITS.
bool isExemptFromProxy(std::string_view noProxy, std::string_view host);

/// Whether a request to `url` goes through an HTTP proxy's tunnel (CONNECT): a proxy
/// is named, it is no SOCKS proxy, and NO_PROXY does not exempt the URL's host.
bool goesThroughTunnel(const ProxySettings& settings, std::string_view url);

/// `text` with the user information of every URL in it (between "://" and the last
/// "@" before the host) replaced by "***", and with the credentials of the proxy
/// value `proxy` hidden wherever they appear, so no password is shown or logged.
std::string withoutCredentials(std::string_view text, std::string_view proxy);

}  // namespace upload
