// The black-box tests run the tool, whose activity log, lock file and recorder
// search are the machine's own. Each run of this binary gets a /tmp and process
// table of its own: started any other way, it starts itself again through
// private-namespace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Started by private-namespace itself: PID 1 is its shell, and our parent. Under a
// private-namespace that runs something else (a ctest of many tests at once, say),
// this run still needs a namespace of its own.
bool inOwnNamespace() {
  if (getppid() != 1) return false;
  std::ifstream init("/proc/1/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(init, arg, '\0');) args.push_back(arg);
  return args.size() >= 4 && args[3] == "reelkeep-private-namespace";
}

bool onlyListsTests(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!inOwnNamespace() && !onlyListsTests(argc, argv)) {
    std::string launcher = REELKEEP_TEST_DIR "/support/private-namespace";
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::strcpy(self, argv[0]);
    std::vector<char*> args = {launcher.data(), self};
    args.insert(args.end(), argv + 1, argv + argc);
    args.push_back(nullptr);
    execv(args[0], args.data());
    perror(launcher.c_str());
    return 1;
  }
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
