/*
 * Builds and runs commands for the dialog tool: show waits only for the exit status, while ask
 * returns the trimmed standard output or passes the error on unchanged.
 */
#include "desktop/dialog.h"

#include "text.h"

namespace desktop::dialog {

run::Command command(std::vector<std::string> args) { return {"yad", std::move(args)}; }

std::string markupEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Each character is handled once, so "a<b & c" becomes "a&lt;b &amp; c" without escaping an
      // escape twice.
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

Expected<void> show(std::vector<std::string> args) { return run::run(command(std::move(args))); }

Expected<std::string> ask(std::vector<std::string> args) {
  Expected<std::string> answer = run::output(command(std::move(args)));
  if (!answer) return answer;
  return std::string(text::trim(*answer));
}

}  // namespace desktop::dialog
