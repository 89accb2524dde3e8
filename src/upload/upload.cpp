#include "upload/upload.h"

#include "placeholder.h"

namespace upload {

Expected<std::string> uploadTo0x0(std::string_view) {
  notAvailableYet();
  return fail("not available yet");
}

}  // namespace upload
