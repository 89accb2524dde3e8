/*
 * Tests two pure functions of the finishing step. filenameFromAnswer turns the typed name into a
 * file name, with a fallback name for a blank answer. chooseActions maps the row the action list
 * prints to open and upload flags. Each test walks a table and names the failing input.
 */
#include "finish/filename.h"

#include <gtest/gtest.h>

#include "build_config.h"
#include "finish/actions.h"

namespace {

// The ".mp4" check is case-sensitive and exact, so "clip.MP4" and "mp4" still get the suffix.
// Surrounding whitespace, including Unicode spaces, is trimmed first, and a blank result falls
// back to the old name.
TEST(FilenameFromAnswer, FollowsTheAnswerRules) {
  struct Case {
    const char* answer;
    const char* expected;
  };
  const Case cases[] = {
      {"clip", "clip.mp4"},
      {"clip.mp4", "clip.mp4"},
      {"clip.MP4", "clip.MP4.mp4"},
      {"clip.mp4.txt", "clip.mp4.txt.mp4"},
      {" \t my clip \r\n", "my clip.mp4"},
      {"\xE2\x80\x83x\xC2\xA0", "x.mp4"},  // Unicode spaces around the name
      {" \t\n", "old.mp4"},
      {"", "old.mp4"},
      {".mp4", ".mp4"},
      {"mp4", "mp4.mp4"},
      {"sub/../x", "sub/../x.mp4"},  // no test beyond the suffix: the path join resolves it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(finish::filenameFromAnswer(c.answer, "old.mp4"), c.expected)
        << "answer \"" << c.answer << "\"";
  }
}

// The rows are tried in a fixed order: open, then the upload row, then both. "Both Open and
// Upload|Upload to host" therefore yields upload only, and a bare "Upload to" matches nothing.
TEST(ChooseActions, FirstContainedRowDecides) {
  // The row text is built from the configured host, so the table follows the build configuration.
  const std::string upload = std::string("Upload to ") + std::string(build_config::kUploadHost);
  struct Case {
    std::string answer;
    bool open;
    bool upload;
  };
  const Case cases[] = {
      {"Open Recording|", true, false},
      {upload + "|", false, true},
      {"Both Open and Upload|", true, true},
      {"Do Nothing|", false, false},
      {"", false, false},
      {"open recording", false, false},  // case-sensitive
      {"Upload to", false, false},
      {upload + "|Open Recording|", true, false},  // open is tested first
      {"Both Open and Upload|" + upload, false, true},
  };
  for (const Case& c : cases) {
    finish::Actions actions = finish::chooseActions(c.answer);
    EXPECT_EQ(actions.open, c.open) << c.answer;
    EXPECT_EQ(actions.upload, c.upload) << c.answer;
  }
}

}  // namespace
