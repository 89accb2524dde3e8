/*
 * Speaks just enough of RFB 3.8 over a Unix socket to inject input. connect runs negotiateSecurity
 * (version exchange, security type None, result check), then initialise (shared flag, ServerInit
 * with framebuffer size and name); afterwards only pointer and key messages go out. Connection
 * holds the socket and the held-button mask, which pressLeft and releaseLeft change before
 * sending, so later moves keep the button down. Each public input call pauses after sending, and
 * sendAll and receiveAll loop over partial transfers and retry on EINTR.
 */
#include "vnc.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "text.h"

namespace vnc {
namespace {

// Security type 1 means no authentication.
constexpr std::uint8_t kSecurityNone = 1;
// Client-to-server message types for KeyEvent and PointerEvent.
constexpr std::uint8_t kKeyEvent = 4;
constexpr std::uint8_t kPointerEvent = 5;

Expected<void> sendAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE.
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return fail(text::concat("vnc: send: ", errnoText(errno)));
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return {};
}

Expected<void> receiveAll(int fd, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t got = recv(fd, data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    // recv returning 0 means the peer closed before size bytes arrived.
    if (got <= 0)
      return fail(got == 0 ? "vnc: server closed the connection"
                           : text::concat("vnc: receive: ", errnoText(errno)));
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return {};
}

// E.g. bytes 00 00 01 00 give 256.
std::uint32_t bigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// Writes the low bytes of value, most significant first; e.g. 640 with bytes 2 gives 02 80.
void putBigEndian(std::uint8_t* p, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

Expected<void> negotiateSecurity(int fd) {
  // The server's 12-byte version string is read but not checked; the client answers 3.8
  // regardless.
  std::array<std::uint8_t, 12> version{};
  if (Expected<void> done = receiveAll(fd, version.data(), version.size()); !done) return done;
  const std::uint8_t ours[] = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'};
  if (Expected<void> done = sendAll(fd, ours, sizeof ours); !done) return done;
  std::uint8_t count = 0;
  if (Expected<void> done = receiveAll(fd, &count, 1); !done) return done;
  // A count of 0 gives an empty vector and fails the check below.
  std::vector<std::uint8_t> types(count);
  if (Expected<void> done = receiveAll(fd, types.data(), types.size()); !done) return done;
  if (count == 0 || std::find(types.begin(), types.end(), kSecurityNone) == types.end()) {
    return fail("vnc: the server does not offer the security type None");
  }
  if (Expected<void> done = sendAll(fd, &kSecurityNone, 1); !done) return done;
  std::array<std::uint8_t, 4> result{};
  if (Expected<void> done = receiveAll(fd, result.data(), result.size()); !done) return done;
  // SecurityResult is a 4-byte word; any nonzero value means refusal.
  if (bigEndian32(result.data()) != 0) return fail("vnc: the server refused the connection");
  return {};
}

Expected<void> initialise(Connection& c) {
  // Shared flag 1 asks the server to keep other clients connected.
  const std::uint8_t shared = 1;
  if (Expected<void> done = sendAll(c.fd, &shared, 1); !done) return done;
  std::array<std::uint8_t, 24> init{};
  if (Expected<void> done = receiveAll(c.fd, init.data(), init.size()); !done) return done;
  // ServerInit: bytes 0-3 hold width and height, 4-19 the pixel format, 20-23 the name length.
  c.width = (init[0] << 8) | init[1];
  c.height = (init[2] << 8) | init[3];
  // The name is read and dropped so nothing of the greeting stays unread on the socket.
  std::vector<std::uint8_t> name(bigEndian32(init.data() + 20));
  return receiveAll(c.fd, name.data(), name.size());
}

Expected<void> sendPointer(Connection& c, int x, int y) {
  // PointerEvent: type, button mask, then x and y as 16-bit big-endian values.
  std::array<std::uint8_t, 6> message{kPointerEvent, c.buttons};
  putBigEndian(message.data() + 2, static_cast<std::uint32_t>(x), 2);
  putBigEndian(message.data() + 4, static_cast<std::uint32_t>(y), 2);
  return sendAll(c.fd, message.data(), message.size());
}

Expected<void> sendKey(Connection& c, std::uint32_t keysym, bool down) {
  // KeyEvent: type, down flag, two padding bytes left zero, then the 32-bit keysym.
  std::array<std::uint8_t, 8> message{kKeyEvent, static_cast<std::uint8_t>(down ? 1 : 0)};
  putBigEndian(message.data() + 4, keysym, 4);
  return sendAll(c.fd, message.data(), message.size());
}

// Real hands are not instantaneous, and clients coalesce events that arrive together.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(15)); }

}  // namespace

Expected<Connection> connect(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Leaves room for the terminating NUL, hence >=.
  if (socketPath.size() >= sizeof address.sun_path) return fail("vnc: socket path too long");
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  Connection c;
  c.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (c.fd < 0) return fail(text::concat("vnc: socket: ", errnoText(errno)));
  if (::connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The error is built before close so errno still belongs to connect.
    std::unexpected<Error> refused = failOn("vnc: connect", socketPath, errno);
    close(c);
    return refused;
  }
  Expected<void> greeted = negotiateSecurity(c.fd);
  if (greeted) greeted = initialise(c);
  if (!greeted) {
    close(c);
    return std::unexpected(greeted.error());
  }
  return c;
}

void close(Connection& connection) {
  if (connection.fd >= 0) ::close(connection.fd);
  connection.fd = -1;
}

Expected<void> movePointer(Connection& connection, int x, int y) {
  Expected<void> sent = sendPointer(connection, x, y);
  pause();
  return sent;
}

Expected<void> pressLeft(Connection& connection, int x, int y) {
  // Bit 0 is the left button; the pointer message sent next carries the new mask.
  connection.buttons |= 1;
  return movePointer(connection, x, y);
}

Expected<void> releaseLeft(Connection& connection, int x, int y) {
  connection.buttons &= static_cast<std::uint8_t>(~1u);
  return movePointer(connection, x, y);
}

Expected<void> tapKey(Connection& connection, std::uint32_t keysym) {
  // If the press fails, no release is sent.
  if (Expected<void> done = sendKey(connection, keysym, true); !done) return done;
  pause();
  Expected<void> sent = sendKey(connection, keysym, false);
  pause();
  return sent;
}

Expected<void> typeText(Connection& connection, std::string_view text) {
  for (char c : text) {
    // Each byte is sent as its own keysym, which matches for printable ASCII; the cast keeps bytes
    // above 127 positive.
    if (Expected<void> done = tapKey(connection, static_cast<unsigned char>(c)); !done) return done;
  }
  return {};
}

}  // namespace vnc
