// Runs one upload exactly as a stop run does, for the upload benchmark.
#include <cstdio>

#include "startup.h"
#include "upload/upload.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: upload_driver FILE\n");
    return 2;
  }
  startup::prepareProcess();
  Expected<std::string> url = upload::uploadTo0x0(argv[1]);
  if (!url) {
    std::fprintf(stderr, "upload failed: %s\n", url.error().message.c_str());
    return 1;
  }
  std::printf("%s\n", url->c_str());
  return 0;
}
