#include "desktop/notify.h"

#include <array>

#include "log.h"
#include "run.h"
#include "text.h"

namespace desktop {
namespace {

struct IconRule {
  std::array<std::string_view, 2> words;
  std::string_view icon;
};

constexpr std::array<IconRule, 4> kIconRules = {{
    {{"started", "started"}, "media-record"},
    {{"stopped", "saved"}, "media-playback-stop"},
    {{"failed", "cancelled"}, "dialog-error"},
    {{"upload", "upload"}, "network-transmit"},
}};

constexpr std::string_view kSummary = "Screen Recorder";

}  // namespace

std::string_view iconFor(std::string_view message) {
  for (const IconRule& rule : kIconRules) {
    for (std::string_view word : rule.words) {
      if (message.find(word) != std::string_view::npos) return rule.icon;
    }
  }
  return "camera-video";
}

void notify(std::string_view message, std::string_view urgency) {
  run::Command sender{"notify-send",
                      {std::string(kSummary), std::string(message), "-i",
                       std::string(iconFor(message)), "-u",
                       std::string(urgency.empty() ? "normal" : urgency)}};
  if (MaybeError failure = run::run(sender)) {
    logger::log("Failed to send notification: " + failure->message);
  }
  logger::log(text::concat("NOTIFY: ", message));
}

void notifyAndLog(std::string_view message, std::string_view urgency) {
  notify(message, urgency);
  logger::log(message);
}

}  // namespace desktop
