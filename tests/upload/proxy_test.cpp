#include "upload/proxy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(ProxyFromEnvironment, UpperCaseWinsAndEmptyCountsAsUnset) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> set;
    std::string proxy, noProxy;
  };
  const Case cases[] = {
      {{}, "", ""},
      {{{"ALL_PROXY", "http://all:1"}, {"all_proxy", "http://all:2"}}, "", ""},
      {{{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}},
       "http://upper:1", ""},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:1"}}, "http://lower:1", ""},
      {{{"NO_PROXY", "a.example"}, {"no_proxy", "b.example"}}, "", "a.example"},
      {{{"NO_PROXY", ""}, {"no_proxy", "b.example"}}, "", "b.example"},
  };
  for (const Case& c : cases) {
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "ALL_PROXY",
                             "all_proxy"}) {
      unsetenv(name);
    }
    for (const auto& [name, value] : c.set) setenv(name, value, 1);
    upload::ProxySettings settings = upload::proxyFromEnvironment();
    EXPECT_EQ(settings.proxy, c.proxy);
    EXPECT_EQ(settings.noProxy, c.noProxy);
  }
}

TEST(ProxyRoute, OnlyAnHttpProxyThatIsNotExemptedTunnels) {
  struct Case {
    std::string proxy, noProxy, url;
    bool tunnelled;
  };
  const Case cases[] = {
      {"", "", "https://0x0.st", false},
      {"http://p:3128", "", "https://0x0.st", true},
      {"p:3128", "", "https://0x0.st", true},
      {"https://p:3128", "", "https://0x0.st", true},
      {"socks5h://p:1080", "", "https://0x0.st", false},
      {"SOCKS4://p:1080", "", "https://0x0.st", false},
      {"http://p:3128", "*", "https://0x0.st", false},
      {"http://p:3128", "0x0.st", "https://0x0.st/", false},
      {"http://p:3128", "other.example, 0X0.ST.", "https://0x0.st", false},
      {"http://p:3128", "a.example 0x0.st", "https://0x0.st", false},
      {"http://p:3128", ".st", "https://0x0.st", false},
      {"http://p:3128", "x0.st", "https://0x0.st", true},
      {"http://p:3128", "0x0.st", "https://0x0.st.evil.example", true},
      {"http://p:3128", "localhost", "https://localhost:8443/x", false},
      {"http://p:3128", "localhost", "https://user:pw@localhost:8443", false},
      {"http://p:3128", "127.0.0.1", "https://127.0.0.1:8443", false},
      {"http://p:3128", "127.0.0.0/8", "https://127.1.2.3", false},
      {"http://p:3128", "127.0.0.0/8", "https://128.0.0.1", true},
      {"http://p:3128", "localhost", "https://127.0.0.1", true},
      {"http://p:3128", "::1", "https://[::1]:8443/", false},
      {"http://p:3128", "fd00::/8", "https://[fd12::1]", false},
      {"http://p:3128", "fd00::/8", "https://[fe12::1]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy + " | " + c.noProxy + " | " + c.url);
    EXPECT_EQ(upload::goesThroughTunnel({c.proxy, c.noProxy}, c.url), c.tunnelled);
  }
}

TEST(ProxyCredentials, AreHiddenInEveryUrlOfAMessage) {
  struct Case {
    std::string text, proxy, shown;
  };
  const Case cases[] = {
      {"Unsupported proxy syntax in 'http://alice:S3c@retPW@127.0.0.1:9'",
       "http://alice:S3c@retPW@127.0.0.1:9", "Unsupported proxy syntax in 'http://***@127.0.0.1:9'"},
      {"Unsupported proxy syntax in 'alice:S3cretPW@127.0.0.1:99999'",
       "alice:S3cretPW@127.0.0.1:99999", "Unsupported proxy syntax in '***@127.0.0.1:99999'"},
      {"from http://a:b@h1/x to https://c@h2 and ftp://h3/", "",
       "from http://***@h1/x to https://***@h2 and ftp://h3/"},
      {"Post \"https://0x0.st\": Failed to connect", "http://u:p@proxy:1",
       "Post \"https://0x0.st\": Failed to connect"},
      {"no URL at all", "", "no URL at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(upload::withoutCredentials(c.text, c.proxy), c.shown);
  }
}

}  // namespace
