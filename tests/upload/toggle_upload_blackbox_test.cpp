// A whole toggle pair, as a user at a desktop goes through it: the first run starts
// the recorder, the second stops it, names the file, uploads it to the local HTTPS
// stand-in of the file-drop service and puts the URL on the (fake) clipboard.

#include <filesystem>

#include "capture/capture_fixture.h"
#include "upload/fake_service.h"

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;

namespace {

constexpr char kUploadRow[] = "Upload to " REELKEEP_UPLOAD_HOST;

class TogglePair : public capture_test::CaptureFixture {
 protected:
  void TearDown() override {
    uploadtest::stopService(service);
    CaptureFixture::TearDown();
  }

  // The recorder writes a few bytes to the file after "-f", then records until SIGINT.
  void fakeRecorderWritingItsFile() {
    fakeTool("wf-recorder",
             "out=''\n"
             "while [ $# -gt 0 ]; do [ \"$1\" = -f ] && out=\"$2\"; shift; done\n"
             "printf 'frames\\0\\r\\n' > \"$out\"\n"
             "echo $$ >> '" + root + "/recorders'\n"
             "trap 'exit 0' INT\n"
             "while :; do /bin/sleep 0.05; done");
  }

  // One dialog tool for every dialog of the pair: no audio, the name "demo", the
  // upload row, and a progress dialog that keeps what it reads.
  void fakeDialogs() {
    fakeTool("yad",
             "case \"$1\" in\n"
             "  --notification) while :; do /bin/sleep 0.05; done ;;\n"
             "  --question) exit 1 ;;\n"
             "  --entry) echo demo ;;\n"
             "  --list) echo '" + std::string(kUploadRow) + "|' ;;\n"
             "  --progress) /bin/cat > '" + root + "/progress' ;;\n"
             "esac");
  }

  uploadtest::Service service;
};

TEST_F(TogglePair, EndsWithTheUploadedRecordingsUrlOnTheClipboard) {
  installRecorderTools(/*audioExit=*/1, "0,0 640x480");
  fakeRecorderWritingItsFile();
  fakeDialogs();
  fakeTool("wl-copy", "exit 0", /*captureStdin=*/true);
  uploadtest::makeCertificates(root);
  service = uploadtest::startService(root, {{200, "https://0x0.st/Xy7.mp4\n"}});
  std::map<std::string, std::string> env = {{"HTTPS_PROXY", service.proxyUrl},
                                            {"SSL_CERT_FILE", service.caFile}};

  ASSERT_EQ(runReelkeep({}, env).exitStatus, 0);
  ASSERT_TRUE(blackbox::eventually([&] { return fs::exists(blackbox::kLockPath); }));
  ASSERT_EQ(runReelkeep({}, env).exitStatus, 0);

  std::string finalPath = saveDir() + "/demo.mp4";
  EXPECT_EQ(blackbox::readFile(finalPath), std::string("frames") + '\0' + "\r\n");
  std::vector<uploadtest::Request> received = uploadtest::requests(service);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_NE(received[0].body.find("filename=\"demo.mp4\"\r\n"), std::string::npos);
  EXPECT_NE(received[0].body.find(std::string("\r\n\r\nframes") + '\0' + "\r\n\r\n--"),
            std::string::npos);

  EXPECT_EQ(stdinOf("wl-copy"), "https://0x0.st/Xy7.mp4");
  EXPECT_TRUE(blackbox::eventually(
      [&] { return blackbox::readFile(root + "/progress") == "10\n20\n50\n60\n90\n100\n"; }));
  std::vector<std::string> sent;
  for (const blackbox::Call& call : callsTo("notify-send")) sent.push_back(call.args.at(1));
  EXPECT_THAT(sent, testing::IsSupersetOf({std::string("Upload successful! URL copied to clipboard."),
                                           "Recording saved to " + finalPath}));
  EXPECT_EQ(sent.back(), "Recording saved to " + finalPath);
  EXPECT_THAT(logMessages(), Contains("Upload successful: https://0x0.st/Xy7.mp4"));
}

}  // namespace
