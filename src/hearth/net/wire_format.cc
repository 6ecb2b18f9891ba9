/*
 * Builds client frames in a buffer supplied by the caller. FromSettings checks the sizes of the
 * secrets and copies them into the form the writer needs. Build then writes length, token, id and
 * payload, and computes the CRC last, because it covers everything from the token on.
 */
#include "hearth/net/wire_format.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace hearth {

std::int32_t TokenSeconds(std::chrono::system_clock::time_point now) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Halves round away from zero: 1499 ms gives 1 and 1500 ms gives 2.
  auto seconds = std::llround(static_cast<double>(ms) / 1000.0);
  // Keeps the low 32 bits, so times past 2147483647 s wrap to negative values.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds));
}

FrameSecrets FrameSecrets::FromSettings(const Settings& settings) {
  if (settings.socketCrcPrefix.size() != kCrcPrefixSize)
    throw std::invalid_argument("socket.crcPrefix must be 7 bytes");
  if (settings.socketDesKey.size() != 8)
    throw std::invalid_argument("socket.desKey must be 8 bytes");
  FrameSecrets secrets;
  std::memcpy(secrets.crcPrefix.data(), settings.socketCrcPrefix.data(), kCrcPrefixSize);
  std::memcpy(secrets.desKey.data(), settings.socketDesKey.data(), 8);
  secrets.desIv = DesCbc::IvFromInteger(settings.socketDesIv);
  return secrets;
}

ClientFrameWriter::ClientFrameWriter(const FrameSecrets& secrets)
    : preCrcBytes_(secrets.crcPrefix), des_(secrets.desKey, secrets.desIv) {}

DesCbc::Block ClientFrameWriter::Token(std::int32_t seconds, std::int32_t sequence) {
  std::array<std::uint8_t, 8> plain;
  PutInt32LE(plain.data(), seconds);
  PutInt32LE(plain.data() + 4, sequence);
  return des_.EncryptFirstBlock(plain);
}

void ClientFrameWriter::Build(std::int32_t msgID, std::span<const std::uint8_t> payload,
                              std::int32_t sequence, std::int32_t seconds,
                              std::vector<std::uint8_t>& frame) {
  // The length field leaves out its own 4 bytes, so it holds payload + 20 and must fit a positive
  // int32: at most 2147483627 payload bytes. A 10-byte payload gives length 30 in a 34-byte frame.
  constexpr std::size_t kMaxPayload = 0x7FFFFFFF - (kClientHeaderSize - 4);
  if (payload.size() > kMaxPayload) throw std::length_error("message too long for one frame");
  const std::size_t n = payload.size();

  // The check block is the prefix followed by bytes 8.. of the frame, so the frame is written
  // once and the checksum runs over the prefix and then the frame's tail in place.
  frame.resize(kClientHeaderSize + n);
  std::uint8_t* f = frame.data();
  PutInt32LE(f, static_cast<std::int32_t>(n + kClientHeaderSize - 4));
  auto token = Token(seconds, sequence);
  std::memcpy(f + 8, token.data(), token.size());
  PutInt32LE(f + 16, msgID);
  PutInt32LE(f + 20, 0);
  if (n) std::memcpy(f + kClientHeaderSize, payload.data(), n);
  uLong crc = crc32(0L, preCrcBytes_.data(), kCrcPrefixSize);
  // Passing the earlier result continues the same CRC. The tail is token (8), id (4), error code
  // (4) and payload, so 26 bytes for a 10-byte payload.
  crc = crc32(crc, f + 8, static_cast<uInt>(16 + n));
  PutInt32LE(f + 4, static_cast<std::int32_t>(static_cast<std::uint32_t>(crc)));
}

}  // namespace hearth
