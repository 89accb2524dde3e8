#pragma once

#include <string>
#include <string_view>

namespace finish {

/// What the user chose in the action list.
struct Actions {
  bool open = false;
  bool upload = false;
};

/// Reads the action list's answer: the first row name it contains decides, tested
/// in the order open, upload, both; anything else is nothing.
Actions chooseActions(std::string_view selectedAction);

/// Offers to open and/or upload the recording at `newPath`, does what was chosen
/// (upload first), and always ends with "Recording saved to PATH".
void offerActions(const std::string& newPath);

}  // namespace finish
