#include "upload/proxy.h"

#include <cstdlib>

namespace upload {
namespace {

std::string firstSet(const char* preferred, const char* fallback) {
  for (const char* name : {preferred, fallback}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

}  // namespace

ProxySettings proxyFromEnvironment() {
  return {firstSet("HTTPS_PROXY", "https_proxy"), firstSet("NO_PROXY", "no_proxy")};
}

}  // namespace upload
