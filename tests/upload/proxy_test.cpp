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

}  // namespace
