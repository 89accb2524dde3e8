/*
 * Checks that loading libcurl from a name that cannot be found fails with a message naming that
 * library.
 */
#include "upload/curl_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

TEST(CurlLibrary, AMissingLibraryIsReportedAsSuch) {
  Expected<upload::CurlLibrary> curl = upload::loadCurlFrom("libcurl-absent.so.4");
  ASSERT_FALSE(curl);
  EXPECT_THAT(curl.error().message,
              testing::StartsWith("HTTPS support unavailable: libcurl-absent.so.4: "));
}

}  // namespace
