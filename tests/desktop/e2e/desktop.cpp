/*
 * Reads the state of the test desktop by running command-line tools and parsing their output. The
 * readers cover sway's window tree through swaymsg, Notify calls logged from the session bus, the
 * X tray through xwininfo, recordings through ffprobe, and both clipboards. Screenshots come from
 * grim on Wayland and from ffmpeg's x11grab on X. The wait helpers call these readers again every
 * 50 ms through eventually until a condition holds or the time runs out.
 */
#include "desktop.h"

#include <sstream>

#include "json.h"
#include "process.h"
#include "text.h"

namespace e2e {
namespace {

// An absent member is null with empty text and reads as 0; any other text goes to std::stoi.
int number(const Json& value) { return value.text.empty() ? 0 : std::stoi(value.text); }

// Walks the tree depth-first, tiled children before floating ones. It keeps only nodes of type con
// or floating_con that have a string name and a numeric pid.
void collectWindows(const Json& node, std::vector<Window>& out) {
  const Json& name = member(node, "name");
  const Json& type = member(node, "type");
  if (name.kind == Json::Kind::string && (type.text == "con" || type.text == "floating_con") &&
      member(node, "pid").kind == Json::Kind::number) {
    const Json& rect = member(node, "rect");
    const Json& deco = member(node, "deco_rect");
    // The title bar sits above the content rectangle.
    int titleBar = number(member(deco, "height"));
    // Example: rect y=100 height=400 with a deco height of 30 gives y=70 height=430, so the
    // rectangle covers the title bar too.
    out.push_back({name.text,
                   member(node, "app_id").text,
                   member(node, "focused").text == "true",
                   {number(member(rect, "x")), number(member(rect, "y")) - titleBar,
                    number(member(rect, "width")), number(member(rect, "height")) + titleBar}});
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    for (const Json& child : member(node, children).items) collectWindows(child, out);
  }
}

std::vector<Window> windows() {
  // Output that does not parse gives an empty list rather than an error.
  Captured tree = capture({"swaymsg", "-t", "get_tree", "-r"}, 5);
  Expected<Json> root = parseJson(tree.out);
  std::vector<Window> found;
  if (root) collectWindows(*root, found);
  return found;
}

// The hint's data 0 maps to low and 2 to critical; 1, any other value or an absent hint maps to
// normal.
std::string urgencyName(const Json& hints) {
  const Json& level = member(member(hints, "urgency"), "data");
  if (level.text == "0") return "low";
  if (level.text == "2") return "critical";
  return "normal";
}

bool sameRect(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// grim's -g form "X,Y WxH": {10,20,300,200} gives "10,20 300x200".
std::string areaArgument(const Rect& r) {
  return text::concat(std::to_string(r.x), ",", std::to_string(r.y), " ", std::to_string(r.width),
                      "x", std::to_string(r.height));
}

}  // namespace

std::optional<Window> findWindow(const std::string& title) {
  for (const Window& w : windows()) {
    if (w.title == title) return w;
  }
  return std::nullopt;
}

std::optional<Window> waitForFocusedWindow(const std::string& title, double seconds) {
  // A dialog is mapped at one size and then settles (the toolkit resizes it and the
  // compositor centres it again); wait until two looks 50 ms apart agree.
  std::optional<Window> last, window;
  // Each poll moves the previous look into last, so success needs two focused looks in a row with
  // equal rectangles. On timeout, window keeps the last look, which is why focus is checked again
  // afterwards.
  eventually(
      [&] {
        last = window;
        window = findWindow(title);
        return window && window->focused && last && sameRect(last->rect, window->rect);
      },
      seconds, 0.05);
  if (!window || !window->focused) return std::nullopt;
  return window;
}

bool waitForWindowGone(const std::string& title, double seconds) {
  return eventually([&] { return !findWindow(title); }, seconds, 0.05);
}

std::vector<Notification> notifications(const Session& session) {
  std::vector<Notification> found;
  std::istringstream lines(readFile(session.notificationLog));
  // Each log line is one JSON message; lines that fail to parse and calls other than Notify are
  // skipped.
  for (std::string line; std::getline(lines, line);) {
    Expected<Json> message = parseJson(line);
    if (!message || member(*message, "member").text != "Notify") continue;
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, timeout)
    const Json& args = member(member(*message, "payload"), "data");
    Notification n{element(args, 0).text, element(args, 3).text, element(args, 4).text,
                   element(args, 2).text, urgencyName(element(args, 6))};
    // Notifications whose app name is reelkeep-e2e-probe are left out.
    if (n.app != "reelkeep-e2e-probe") found.push_back(std::move(n));
  }
  return found;
}

bool waitForNotification(const Session& session, const std::string& body, double seconds) {
  return eventually(
      [&] {
        for (const Notification& n : notifications(session)) {
          if (n.body == body) return true;
        }
        return false;
      },
      seconds, 0.05);
}

std::string screenshot(const Session& session, const std::string& name, std::optional<Rect> area) {
  std::string path = session.screenshots + "/" + name + ".png";
  std::vector<std::string> argv = {"grim"};
  if (area) argv.insert(argv.end(), {"-g", areaArgument(*area)});
  argv.push_back(path);
  capture(argv, 10);
  return path;
}

std::optional<std::string> findXWindow(const std::string& title) {
  // xdotool treats --name as a regular expression, so ^ and $ anchor it to the whole title.
  Captured found = capture({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, 5);
  std::string id(text::trim(found.out));
  if (!succeeded(found) || id.empty()) return std::nullopt;
  // Several matches print one id per line, and only the first is returned.
  return id.substr(0, id.find('\n'));
}

std::optional<Rect> trayIcon() {
  // In the tree, the icon is a "yad" window inside trayer's panel, with its absolute
  // position after the size: `0x400003 "YAD": ("yad" "Yad")  32x30+0+0  +607+1`.
  std::istringstream lines(capture({"xwininfo", "-root", "-tree"}, 5).out);
  bool inPanel = false;
  for (std::string line; std::getline(lines, line);) {
    // Once trayer's panel line is seen, inPanel stays set for every later line, so yad windows
    // listed before it are ignored.
    if (line.find("(\"panel\" \"trayer\")") != std::string::npos) inPanel = true;
    if (!inPanel || line.find("(\"yad\" \"Yad\")") == std::string::npos) continue;
    Rect r;
    int relX = 0, relY = 0;
    // The geometry starts after the first ")  ". In the example, "32x30+0+0  +607+1" gives width
    // 32, height 30, x 607 and y 1, and the relative offsets are read and dropped. A line with
    // fewer than six fields or a width of 1 or less lets the search go on.
    std::size_t geometry = line.find(")  ") + 3;
    if (std::sscanf(line.c_str() + geometry, "%dx%d+%d+%d +%d+%d", &r.width, &r.height, &relX,
                    &relY, &r.x, &r.y) == 6 &&
        r.width > 1) {
      return r;
    }
  }
  return std::nullopt;
}

std::string xScreenshot(const Session& session, const std::string& name, std::optional<Rect> area) {
  std::string path = session.screenshots + "/" + name + ".png";
  std::vector<std::string> argv = {"ffmpeg", "-loglevel", "error",       "-y",
                                   "-f",     "x11grab",   "-draw_mouse", "0"};
  if (area) {
    // x11grab takes the size as -video_size and the offset appended to the display name as +X,Y.
    argv.insert(argv.end(), {"-video_size", text::concat(std::to_string(area->width), "x",
                                                         std::to_string(area->height))});
  }
  std::string input = session.xDisplay;
  if (area) input += text::concat("+", std::to_string(area->x), ",", std::to_string(area->y));
  argv.insert(argv.end(), {"-i", input, "-frames:v", "1", path});
  capture(argv, 20);
  return path;
}

Video probeVideo(const std::string& path) {
  Captured probe = capture(
      {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,width,height:format=duration",
       "-of", "default=noprint_wrappers=1", path},
      20);
  Video video;
  video.readable = succeeded(probe);
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    // Each line is key=value, and other keys are ignored. A duration of N/A leaves seconds at 0,
    // and any audio stream sets hasAudio. readable follows ffprobe's exit status even when some
    // fields were read.
    std::string value = line.substr(line.find('=') + 1);
    if (line.starts_with("width=")) video.width = std::stoi(value);
    if (line.starts_with("height=")) video.height = std::stoi(value);
    if (line.starts_with("duration=") && value != "N/A") video.seconds = std::stod(value);
    if (line == "codec_type=audio") video.hasAudio = true;
  }
  return video;
}

std::string waylandClipboard() { return capture({"wl-paste", "-n"}, 5).out; }

std::string xClipboard() { return capture({"xclip", "-selection", "clipboard", "-o"}, 5).out; }

}  // namespace e2e
