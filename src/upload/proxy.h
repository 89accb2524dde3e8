#pragma once

#include <string>

namespace upload {

/// The proxy an HTTPS request takes, and the hosts that go direct.
struct ProxySettings {
  std::string proxy;    ///< HTTPS_PROXY, else https_proxy; empty: no proxy
  std::string noProxy;  ///< NO_PROXY, else no_proxy
};

/// Reads the proxy variables; an empty variable counts as unset.
ProxySettings proxyFromEnvironment();

}  // namespace upload
