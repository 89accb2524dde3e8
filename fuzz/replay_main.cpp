// Runs a fuzz target over the files of corpus directories, one input each, without
// the fuzzer: the sanitizer build replays the committed corpora this way in `make
// check`, and any compiler can build it.

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int replayDirectory(const std::string& dir) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) {
    std::fprintf(stderr, "cannot list %s\n", dir.c_str());
    return 1;
  }
  int replayed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++replayed;
  }
  ::closedir(listing);
  std::fprintf(stderr, "%s: %d inputs replayed\n", dir.c_str(), replayed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) failed |= replayDirectory(argv[i]);
  return failed;
}
