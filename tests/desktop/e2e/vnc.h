#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"

/// A minimal client of the remote-framebuffer protocol (RFB 3.8, security type None)
/// that only sends pointer and key events: the seat's pointer and keyboard, through
/// the compositor's virtual input devices.
namespace vnc {

struct Connection {
  int fd = -1;
  int width = 0;  ///< framebuffer size from the server's greeting
  int height = 0;
  std::uint8_t buttons = 0;  ///< buttons currently held (bit 0: left)
};

/// Connects to a server listening on a Unix socket and completes the handshake.
[[nodiscard]] Expected<Connection> connect(const std::string& socketPath);

void close(Connection& connection);

[[nodiscard]] Expected<void> movePointer(Connection& connection, int x, int y);
[[nodiscard]] Expected<void> pressLeft(Connection& connection, int x, int y);
[[nodiscard]] Expected<void> releaseLeft(Connection& connection, int x, int y);

/// Presses and releases one key, given as an X keysym.
[[nodiscard]] Expected<void> tapKey(Connection& connection, std::uint32_t keysym);

/// Types printable ASCII text key by key (the server adds Shift where needed).
[[nodiscard]] Expected<void> typeText(Connection& connection, std::string_view text);

inline constexpr std::uint32_t kTab = 0xff09;
inline constexpr std::uint32_t kReturn = 0xff0d;
inline constexpr std::uint32_t kEscape = 0xff1b;
inline constexpr std::uint32_t kDown = 0xff54;
inline constexpr std::uint32_t kEnd = 0xff57;

}  // namespace vnc
