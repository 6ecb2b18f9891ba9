#include "hearth/net/wire_format.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "hearth/util/crc32.h"

namespace hearth {

std::int32_t TokenSeconds(std::chrono::system_clock::time_point now) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  auto seconds = std::llround(static_cast<double>(ms) / 1000.0);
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
  constexpr std::size_t kMaxPayload = 0x7FFFFFFF - (kClientHeaderSize - 4);
  if (payload.size() > kMaxPayload) throw std::length_error("message too long for one frame");
  const std::size_t n = payload.size();

  // Check block: prefix, token, id, error code 0, payload.
  checkBlock_.resize(kCrcPrefixSize + 16 + n);
  std::uint8_t* c = checkBlock_.data();
  std::memcpy(c, preCrcBytes_.data(), kCrcPrefixSize);
  auto token = Token(seconds, sequence);
  std::memcpy(c + kCrcPrefixSize, token.data(), token.size());
  PutInt32LE(c + kCrcPrefixSize + 8, msgID);
  PutInt32LE(c + kCrcPrefixSize + 12, 0);
  if (n) std::memcpy(c + kCrcPrefixSize + 16, payload.data(), n);
  auto crc = static_cast<std::uint32_t>(CRC32::GetCRC32(checkBlock_));

  frame.resize(kClientHeaderSize + n);
  PutInt32LE(frame.data(), static_cast<std::int32_t>(n + kClientHeaderSize - 4));
  PutInt32LE(frame.data() + 4, static_cast<std::int32_t>(crc));
  std::memcpy(frame.data() + 8, c + kCrcPrefixSize, 16 + n);
}

}  // namespace hearth
