#pragma once
// The frame formats of the game connection. All integers are little-endian.
//
// Client to server (N = payload length):
//   0  u32 L = N + 20      4  u32 CRC-32 of (prefix ++ bytes 8..end)
//   8  8-byte token       16  i32 message id     20  i32 error code (0)     24  payload
// The token is the first DES-CBC block of (i32 seconds since 1970, i32 sequence number).
//
// Server to client:
//   0  u32 L >= 8          4  i32 message id      8  i32 error code          12  body
//
// `ClientFrameWriter` builds client frames; it uses the runtime's CRC table, so it belongs to
// the thread of the current runtime.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "hearth/net/des_cbc.h"
#include "hearth/runtime/settings.h"

namespace hearth {

inline constexpr std::size_t kClientHeaderSize = 24;
inline constexpr std::size_t kServerHeaderSize = 12;
inline constexpr std::size_t kCrcPrefixSize = 7;

inline void PutInt32LE(std::uint8_t* p, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::int32_t GetInt32LE(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// Whole seconds since 1970-01-01 UTC, rounded to the nearest second.
[[nodiscard]] std::int32_t TokenSeconds(std::chrono::system_clock::time_point now);

// The shared secrets of the frame format, taken from the build settings. Throws
// std::invalid_argument when the prefix is not 7 bytes or the key not 8.
struct FrameSecrets {
  std::array<std::uint8_t, kCrcPrefixSize> crcPrefix{};
  DesCbc::Block desKey{};
  DesCbc::Block desIv{};

  [[nodiscard]] static FrameSecrets FromSettings(const Settings& settings);
};

class ClientFrameWriter {
 public:
  explicit ClientFrameWriter(const FrameSecrets& secrets);

  // Replaces `frame` with the complete client frame. Throws std::length_error when the
  // payload does not fit the 32-bit length field.
  void Build(std::int32_t msgID, std::span<const std::uint8_t> payload, std::int32_t sequence,
             std::int32_t seconds, std::vector<std::uint8_t>& frame);

  [[nodiscard]] DesCbc::Block Token(std::int32_t seconds, std::int32_t sequence);

 private:
  std::array<std::uint8_t, kCrcPrefixSize> preCrcBytes_;
  DesCbc des_;
};

}  // namespace hearth
