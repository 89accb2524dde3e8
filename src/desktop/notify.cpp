/*
 * Sends desktop notifications through notify-send with a 3 second limit and logs each one. notify
 * cuts the message for display, picks the icon from the full message with iconFor, and turns an
 * empty urgency into normal. A failed send is logged but never reported to the caller.
 */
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

// Rules are tried in order and the first matching word wins, so "stopped, upload failed" gets
// media-playback-stop; a rule with one word lists it twice to fill its pair.
constexpr std::array<IconRule, 4> kIconRules = {{
    {{"started", "started"}, "media-record"},
    {{"stopped", "saved"}, "media-playback-stop"},
    {{"failed", "cancelled"}, "dialog-error"},
    {{"upload", "upload"}, "network-transmit"},
}};

constexpr std::string_view kSummary = "Screen Recorder";
// A wedged notification daemon keeps the sender waiting for over a minute.
constexpr int kSendTimeLimitSeconds = 3;
constexpr std::string_view kEllipsis = "\u2026";

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

std::string_view iconFor(std::string_view message) {
  for (const IconRule& rule : kIconRules) {
    for (std::string_view word : rule.words) {
      if (message.find(word) != std::string_view::npos) return rule.icon;
    }
  }
  return "camera-video";
}

std::string cutForDisplay(std::string_view text) {
  if (text.size() <= kShownTextLimit) return std::string(text);
  // The ellipsis is three bytes in UTF-8, so end starts at 1021 and the result never exceeds 1024
  // bytes.
  std::size_t end = kShownTextLimit - kEllipsis.size();
  // A character is at most four bytes: never step back further, even in text that
  // isn't UTF-8.
  for (int step = 0; step < 3 && isContinuationByte(text[end]); ++step) --end;
  return text::concat(text.substr(0, end), kEllipsis);
}

void notify(std::string_view message, std::string_view urgency) {
  run::Command sender{"notify-send",
                      {std::string(kSummary), cutForDisplay(message), "-i",
                       std::string(iconFor(message)), "-u",
                       std::string(urgency.empty() ? "normal" : urgency)},
                      kSendTimeLimitSeconds};
  if (Expected<void> sent = run::run(sender); !sent) {
    logger::log("Failed to send notification: " + sent.error().message);
  }
  logger::log(text::concat("NOTIFY: ", message));
}

void notifyAndLog(std::string_view message, std::string_view urgency) {
  notify(message, urgency);
  logger::log(message);
}

}  // namespace desktop
