// A whole toggle pair, as a user at a desktop goes through it: the first run starts
// the recorder, the second stops it, names the file, uploads it to the local HTTPS
// stand-in of the file-drop service and puts the URL on the (fake) clipboard.

#include <algorithm>
#include <filesystem>

#include "build_config.h"
#include "capture/capture_fixture.h"
#include "text.h"
#include "upload/fake_service.h"
#include "upload/upload.h"

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;

namespace {

const std::string kUploadRow = "Upload to " + std::string(build_config::kUploadHost);
constexpr char kFewBytes[] = "printf 'frames\\0\\r\\n' > \"$out\"";

class TogglePair : public capture_test::CaptureFixture {
 protected:
  void TearDown() override {
    uploadtest::stopService(service);
    CaptureFixture::TearDown();
  }

  // The recorder makes the file after "-f" ($out) with `write`, then records until SIGINT.
  void fakeRecorderWritingItsFile(const std::string& write) {
    fakeTool("wf-recorder",
             "out=''\n"
             "while [ $# -gt 0 ]; do [ \"$1\" = -f ] && out=\"$2\"; shift; done\n" +
             write + "\n"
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

  // Starts a recording whose file `recorderWrite` makes, and stops it, choosing the
  // upload to the service that answers with `plan`; the stop run goes through
  // `stopLauncher`. Returns the stop run.
  blackbox::RunResult recordAndUpload(const std::vector<uploadtest::Answer>& plan,
                                      const std::string& recorderWrite = kFewBytes,
                                      const std::vector<std::string>& stopLauncher = {}) {
    installRecorderTools(/*audioExit=*/1, "0,0 640x480");
    fakeRecorderWritingItsFile(recorderWrite);
    fakeDialogs();
    fakeTool("wl-copy", "exit 0", /*captureStdin=*/true);
    uploadtest::makeCertificates(root);
    service = uploadtest::startService(root, plan);
    std::map<std::string, std::string> env = {{"HTTPS_PROXY", service.proxyUrl},
                                              {"SSL_CERT_FILE", service.caFile}};
    EXPECT_EQ(runReelkeep({}, env).exitStatus, 0);
    EXPECT_TRUE(blackbox::eventually([&] { return fs::exists(blackbox::kLockPath); }));
    launcher = stopLauncher;
    return runReelkeep({}, env);
  }

  std::vector<std::string> notifications() const {
    std::vector<std::string> sent;
    for (const blackbox::Call& call : callsTo("notify-send")) sent.push_back(call.args.at(1));
    return sent;
  }

  uploadtest::Service service;
};

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto lead = static_cast<unsigned char>(s[i]);
    std::size_t length = lead < 0x80   ? 1
                         : lead < 0xc0 ? 0
                         : lead < 0xe0 ? 2
                         : lead < 0xf0 ? 3
                         : lead < 0xf8 ? 4
                                       : 0;
    if (length == 0 || i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST_F(TogglePair, EndsWithTheUploadedRecordingsUrlOnTheClipboard) {
  ASSERT_EQ(recordAndUpload({{200, "https://0x0.st/Xy7.mp4\n"}}).exitStatus, 0);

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
  std::vector<std::string> sent = notifications();
  EXPECT_THAT(sent, testing::IsSupersetOf({std::string("Upload successful! URL copied to clipboard."),
                                           "Recording saved to " + finalPath}));
  EXPECT_EQ(sent.back(), "Recording saved to " + finalPath);
  EXPECT_THAT(logMessages(), Contains("Upload successful: https://0x0.st/Xy7.mp4"));
}

TEST_F(TogglePair, AHugeComplaintIsCutShortInTheNotificationAndKeptWholeInTheLog) {
  std::string page;
  while (page.size() < 300'000) page += "Fehler: Datei zu gro\xc3\x9f \xe2\x80\x93 \xf0\x9f\x93\xbc ";
  ASSERT_EQ(recordAndUpload({{413, page}}).exitStatus, 0);

  std::string failure = "Upload failed: upload failed: " + std::string(text::trim(page));
  std::vector<std::string> sent = notifications();
  auto shown = std::find_if(sent.begin(), sent.end(),
                            [](const std::string& m) { return m.starts_with("Upload failed: "); });
  ASSERT_NE(shown, sent.end());
  EXPECT_LE(shown->size(), 1024u);
  EXPECT_GT(shown->size(), 1020u);
  EXPECT_TRUE(isValidUtf8(*shown));
  EXPECT_TRUE(shown->ends_with("\xe2\x80\xa6"));
  EXPECT_TRUE(failure.starts_with(shown->substr(0, shown->size() - 3)));
  EXPECT_THAT(logMessages(), Contains("NOTIFY: " + failure));
  EXPECT_EQ(sent.back(), "Recording saved to " + saveDir() + "/demo.mp4");
}

TEST_F(TogglePair, ARecordingTooLargeForMemoryFailsTheUploadAndIsKept) {
#ifdef REELKEEP_SANITIZE
  GTEST_SKIP() << "the sanitizers reserve terabytes of address space, so no limit fits";
#endif
  // A sparse file of 2 GiB, free to make, and half a GiB of address space to read it.
  blackbox::RunResult stop =
      recordAndUpload({{200, "https://0x0.st/never"}}, "/usr/bin/truncate -s 2G \"$out\"",
                      {"/usr/bin/prlimit", "--as=536870912", "--"});
  EXPECT_EQ(stop.exitStatus, 0) << stop.err;

  std::string finalPath = saveDir() + "/demo.mp4";
  std::vector<std::string> sent = notifications();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(sent.end() - 3, sent.end()),
              ElementsAre("Uploading to " + std::string(build_config::kUploadHost) + "...",
                          "Upload failed: read " + finalPath + ": cannot allocate memory",
                          "Recording saved to " + finalPath));
  EXPECT_EQ(fs::file_size(finalPath), std::uintmax_t{2} << 30);
  EXPECT_TRUE(uploadtest::requests(service).empty());
}

}  // namespace
