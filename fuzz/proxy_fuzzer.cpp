// The proxy variables: the upper-case name wins unless it is empty or unset, then the
// lower-case one; whatever bytes they hold are passed on unchanged.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "upload/proxy.h"

namespace {

constexpr const char* kNames[] = {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"};

// The next piece becomes the variable's value; a piece that starts with 0xFF unsets it.
std::string setFromPiece(const char* name, std::string_view& rest, bool present) {
  std::string_view piece = fuzz::takePiece(rest);
  if (!present || piece.starts_with('\xff')) {
    ::unsetenv(name);
    return "";
  }
  std::string value(piece);
  ::setenv(name, value.c_str(), 1);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;
  std::string_view rest = fuzz::asText(data, size);
  std::string values[4];
  for (int i = 0; i < 4; ++i) {
    values[i] = setFromPiece(kNames[i], rest, !rest.empty() || i == 0);
  }
  upload::ProxySettings settings = upload::proxyFromEnvironment();
  fuzz::require(settings.proxy == (values[0].empty() ? values[1] : values[0]), "HTTPS_PROXY first");
  fuzz::require(settings.noProxy == (values[2].empty() ? values[3] : values[2]), "NO_PROXY first");
  return 0;
}
