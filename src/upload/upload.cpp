#include "upload/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "build_config.h"
#include "desktop/notify.h"
#include "fileio.h"
#include "log.h"
#include "run.h"
#include "text.h"
#include "upload/handoff.h"
#include "upload/https_client.h"
#include "upload/multipart.h"
#include "upload/progress.h"

namespace upload {
namespace {

struct FormBody {
  std::string boundary;
  std::string bytes;
};

// The file's size, to size the body in one go; 0 (the body then grows) when unknown.
std::size_t fileSizeHint(int fd, std::string_view filePath) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    logger::log("Failed to get file size: " + failOn("stat", filePath, errno).error().message);
    return 0;
  }
  return static_cast<std::size_t>(info.st_size);
}

Expected<run::StartedWithInput> startProgressDialog() {
  // Left to itself: lines written before it runs wait in the pipe, and a dialog
  // that can't start only makes them fail quietly.
  Expected<run::StartedWithInput> progress = run::startWithInput(progressDialog());
  if (!progress) logger::log("Failed to create progress pipe: " + progress.error().message);
  return progress;
}

void announceUpload(std::string_view filePath) {
  desktop::notify(text::concat("Uploading to ", build_config::kUploadHost, "..."), "normal");
  logger::log(text::concat("Attempting to upload file to ", build_config::kUploadHost, ": ", filePath));
}

// A FIFO or device named like a recording would block the read, or never end it.
Expected<Fd> openRecording(std::string_view filePath) {
  return fileio::openRegularFile(std::string(filePath), O_RDONLY | O_CLOEXEC);
}

// The body's boundary and the part's headers, with room for the whole file.
Expected<FormBody> startForm(int fd, std::string_view filePath) {
  std::size_t fileSize = fileSizeHint(fd, filePath);
  Expected<std::string> boundary = newBoundary();
  if (!boundary) return std::unexpected(boundary.error());
  Expected<std::string> start = startBody(*boundary, text::baseName(filePath), fileSize, filePath);
  if (!start) return std::unexpected(start.error());
  return FormBody{*boundary, std::move(*start)};
}

PostRequest formRequest(const FormBody& form) {
  return {text::concat("https://", build_config::kUploadHost), formContentType(form.boundary),
          form.bytes};
}

// A URL holds no white space or control byte: an answer with a line break inside
// could run its other lines when pasted into a terminal.
bool isOneUrl(std::string_view answer) {
  return answer.starts_with("http") && std::ranges::none_of(answer, [](char c) {
           auto byte = static_cast<unsigned char>(c);
           return byte < 0x21 || byte == 0x7f;
         });
}

// The service answers with the URL; anything else is its complaint.
Expected<std::string> acceptAnswer(std::string_view answer) {
  std::string url(text::trim(answer));
  if (!isOneUrl(url)) return fail("upload failed: " + url);
  handOffUrl(url);
  logger::log("Upload successful: " + url);
  return url;
}

}  // namespace

Expected<std::string> uploadTo0x0(std::string_view filePath) {
  Expected<run::StartedWithInput> progress = startProgressDialog();
  if (!progress) return std::unexpected(progress.error());
  const int progressIn = progress->input.get();
  reportProgress(progressIn, 10);
  announceUpload(filePath);
  Expected<Fd> file = openRecording(filePath);
  if (!file) return std::unexpected(file.error());
  Expected<FormBody> form = startForm(file->get(), filePath);
  if (!form) return std::unexpected(form.error());
  reportProgress(progressIn, 20);
  if (Expected<void> read = appendFile(form->bytes, file->get(), filePath); !read) {
    return std::unexpected(read.error());
  }
  file->reset();  // the body holds the recording now
  reportProgress(progressIn, 50);
  // Only memory can run out here, and a body without its end must not be sent.
  if (Expected<void> ended = finishBody(form->bytes, form->boundary, filePath); !ended) {
    return std::unexpected(ended.error());
  }
  Expected<std::string> answer =
      post(formRequest(*form), {.onReady = [progressIn] { reportProgress(progressIn, 60); },
                                .onFinalHeaders = [progressIn] { reportProgress(progressIn, 90); }});
  if (!answer) return std::unexpected(answer.error());
  reportProgress(progressIn, 100);
  return acceptAnswer(*answer);
}

}  // namespace upload
