/*
 * Acts as the person at the desktop in end-to-end tests. It starts reelkeep and waits for its
 * exit, and answers dialogs on Wayland with keys and pointer events sent over the session's vnc
 * input connection and on X with xdotool. It also drives the slurp area picker and the tray icon.
 * Each action waits for its target to appear as a focused window, a running picker or a tray icon.
 * It then pauses as a person would, acts, and waits for the target to go, returning an Error that
 * says which step did not happen.
 */
#include "person.h"

#include <sys/wait.h>

#include "process.h"
#include "text.h"
#include "vnc.h"

namespace e2e {
namespace {

constexpr double kAppearSeconds = 20;  // a dialog appears in ~0.3 s; CI may be slower
constexpr double kCloseSeconds = 10;

// Builds the failure each step returns, prefixed with "desktop: ".
std::unexpected<Error> missing(std::string_view what) {
  return fail(text::concat("desktop: ", what));
}

// A key sent just as a window gets the focus can reach it before the toolkit has
// set up its own focus; people look before they type.
constexpr double kLookSeconds = 0.15;

// Waits up to kAppearSeconds for the titled window to be mapped and focused, then pauses
// kLookSeconds. When shot is non-empty it saves a screenshot padded 12 pixels on each side, so a
// 400x200 window at 100,50 is shot as 424x224 at 88,38.
Expected<Window> focusedDialog(Session& session, const std::string& title,
                               const std::string& shot) {
  std::optional<Window> window = waitForFocusedWindow(title, kAppearSeconds);
  if (!window) return missing(text::concat("no focused window \"", title, "\""));
  sleepFor(kLookSeconds);
  if (!shot.empty()) {
    Rect margin = window->rect;
    margin = {margin.x - 12, margin.y - 12, margin.width + 24, margin.height + 24};
    screenshot(session, shot, margin);
  }
  return *window;
}

Expected<void> expectClosed(const std::string& title) {
  if (waitForWindowGone(title, kCloseSeconds)) return {};
  return missing(text::concat("window \"", title, "\" is still open after its answer"));
}

bool areaPickerRunning() { return !processesNamed("slurp").empty(); }

Expected<void> waitForAreaPicker() {
  if (eventually(areaPickerRunning, kAppearSeconds)) return {};
  return missing("the area picker (slurp) did not start");
}

// The picker shows its overlay a moment after it starts and ignores the pointer
// until then; a gesture it missed is simply made again.
Expected<void> untilPickerEnds(const std::function<Expected<void>()>& gesture) {
  // The picker must be seen running before any gesture, and the 0.2 s pause lets its overlay come
  // up.
  if (Expected<void> done = waitForAreaPicker(); !done) return done;
  sleepFor(0.2);
  // Up to five attempts. A gesture that fails ends the loop with its error, and an attempt
  // succeeds once the picker exits within 2 seconds.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (Expected<void> done = gesture(); !done) return done;
    if (eventually([] { return !areaPickerRunning(); }, 2)) return {};
  }
  return missing("the area picker (slurp) ignored the pointer and keyboard");
}

Expected<void> useTrayIcon(const std::vector<std::string>& action) {
  std::optional<Rect> icon;
  // Polls xwininfo every 50 ms, and icon keeps the last position found.
  if (!eventually([&] { return (icon = trayIcon()).has_value(); }, kAppearSeconds, 0.05)) {
    return missing("no tray icon");
  }
  // No --sync: it waits forever when the pointer is already there.
  std::vector<std::string> argv = {"xdotool", "mousemove",
                                   std::to_string(icon->x + icon->width / 2),
                                   std::to_string(icon->y + icon->height / 2)};
  // The pointer goes to the icon's centre, so a 32x30 icon at 607,1 gives 623,16. Any action words
  // follow in the same xdotool command line.
  argv.insert(argv.end(), action.begin(), action.end());
  if (succeeded(capture(argv, 10))) return {};
  return missing("xdotool could not reach the tray icon");
}

}  // namespace

Expected<pid_t> startReelkeep(Session& session, const std::vector<std::string>& args,
                              const std::vector<std::string>& env) {
  std::vector<std::string> argv = {REELKEEP_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string log =
      logPath(session, text::concat("reelkeep-", std::to_string(++session.reelkeepRuns), ".log"));
  return launch({argv, log, env, true});
}

// Only a normal exit gives its code; no status within seconds or an end by signal is an error.
Expected<int> reelkeepExit(pid_t run, double seconds) {
  std::optional<int> status = waitFor(run, seconds);
  if (!status) return fail("desktop: reelkeep is still running");
  if (WIFEXITED(*status)) return WEXITSTATUS(*status);
  return fail(
      text::concat("desktop: reelkeep ended by signal ", std::to_string(WTERMSIG(*status))));
}

std::string statusLine() {
  Captured status = capture({REELKEEP_BINARY, "--status"}, 10);
  std::string line = status.out;
  // Drops a single trailing newline.
  if (text::endsWith(line, "\n")) line.pop_back();
  return line;
}

Expected<void> answerQuestion(Session& session, const std::string& title, bool yes,
                              const std::string& shot) {
  if (Expected<Window> w = focusedDialog(session, title, shot); !w)
    return std::unexpected(w.error());
  // A yes presses Tab before Return, so Return lands on the next button; a no presses Return on
  // the button focused at first.
  if (yes) {
    if (Expected<void> done = vnc::tapKey(session.input, vnc::kTab); !done) return done;
  }
  if (Expected<void> done = vnc::tapKey(session.input, vnc::kReturn); !done) return done;
  return expectClosed(title);
}

Expected<void> typeIntoEntry(Session& session, const std::string& title, const std::string& text,
                             const std::string& shot) {
  if (Expected<Window> w = focusedDialog(session, title, shot); !w)
    return std::unexpected(w.error());
  if (Expected<void> done = vnc::typeText(session.input, text); !done) return done;
  if (Expected<void> done = vnc::tapKey(session.input, vnc::kReturn); !done) return done;
  return expectClosed(title);
}

Expected<void> chooseRow(Session& session, const std::string& title, int index,
                         const std::string& shot) {
  if (Expected<Window> w = focusedDialog(session, title, shot); !w)
    return std::unexpected(w.error());
  // index Down presses, then Return, so index 0 sends Return alone.
  for (int i = 0; i < index; ++i) {
    if (Expected<void> done = vnc::tapKey(session.input, vnc::kDown); !done) return done;
  }
  if (Expected<void> done = vnc::tapKey(session.input, vnc::kReturn); !done) return done;
  return expectClosed(title);
}

Expected<void> clickOnlyButton(Session& session, const std::string& title,
                               const std::string& shot) {
  Expected<Window> w = focusedDialog(session, title, shot);
  if (!w) return std::unexpected(w.error());
  // Clicks 40 pixels in from the right and 22 up from the bottom of the rectangle, so a 400x200
  // window at 100,50 is clicked at 460,228.
  int x = w->rect.x + w->rect.width - 40, y = w->rect.y + w->rect.height - 22;
  if (Expected<void> done = vnc::movePointer(session.input, x, y); !done) return done;
  if (Expected<void> done = vnc::pressLeft(session.input, x, y); !done) return done;
  if (Expected<void> done = vnc::releaseLeft(session.input, x, y); !done) return done;
  return expectClosed(title);
}

Expected<void> dismissDialog(Session& session, const std::string& title, const std::string& shot) {
  if (Expected<Window> w = focusedDialog(session, title, shot); !w)
    return std::unexpected(w.error());
  if (Expected<void> done = vnc::tapKey(session.input, vnc::kEscape); !done) return done;
  return expectClosed(title);
}

Expected<void> dragArea(Session& session, Rect area, const std::string& shot) {
  // The drag ends on the last pixel inside the area and gets there in ten steps. For area 0,0
  // 100x50 it ends at 99,49, and integer division makes the first step 9,4.
  int x1 = area.x + area.width - 1, y1 = area.y + area.height - 1;
  return untilPickerEnds([&]() -> Expected<void> {
    vnc::Connection& in = session.input;
    if (Expected<void> done = vnc::movePointer(in, area.x, area.y); !done) return done;
    if (Expected<void> done = vnc::pressLeft(in, area.x, area.y); !done) return done;
    for (int step = 1; step <= 10; ++step) {
      if (Expected<void> done = vnc::movePointer(in, area.x + (x1 - area.x) * step / 10,
                                                 area.y + (y1 - area.y) * step / 10);
          !done) {
        return done;
      }
    }
    // The screenshot is taken while the button is still held, before the release ends the
    // selection.
    if (!shot.empty()) screenshot(session, shot);
    return vnc::releaseLeft(in, x1, y1);
  });
}

Expected<void> cancelArea(Session& session) {
  // Escape is sent again like any gesture until the picker exits.
  return untilPickerEnds([&] { return vnc::tapKey(session.input, vnc::kEscape); });
}

Expected<void> answerXQuestion(const std::string& title, bool yes) {
  std::optional<std::string> window;
  if (!eventually([&] { return (window = findXWindow(title)).has_value(); }, kAppearSeconds,
                  0.05)) {
    return missing(text::concat("no X window \"", title, "\""));
  }
  sleepFor(kLookSeconds);
  // No window manager runs there: give the dialog the focus, then type.
  std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", *window, "key"};
  if (yes) argv.push_back("Tab");
  argv.push_back("Return");
  if (!succeeded(capture(argv, 10))) return missing("xdotool could not answer the X dialog");
  if (eventually([&] { return !findXWindow(title); }, kCloseSeconds, 0.05)) return {};
  return missing(text::concat("X window \"", title, "\" is still open after its answer"));
}

Expected<void> pointAtTrayIcon() { return useTrayIcon({}); }

Expected<void> clickTrayIcon() { return useTrayIcon({"click", "1"}); }

}  // namespace e2e
