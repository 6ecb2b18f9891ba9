// libFuzzer entry for the game connection's frames, both ends. The first byte picks the side:
//
// 0 the client's reassembly of the incoming stream: a byte picks the length limit, a byte N
//   and N chunk sizes follow, the rest is the stream. The stream is pushed into a
//   hearth::ByteArrayBuffer in those chunks (the remainder last), with a split after the
//   chunks whose size is odd and at the end. The frames cut, in order, and the invalid state
//   must be what one pass over the whole stream answers; every frame is a slice of the
//   stream; a cleared buffer given the whole stream at once answers the same; ByteCode
//   decodes each frame to its id, error code and body.
// 1 the reference game server's frame checks: the rest is a list of pieces, each a client
//   frame built by ClientFrameWriter (id, payload, and faults: a wrong sequence number, a
//   token time outside the window, a broken CRC, a non-zero error code, a length out of
//   range) or raw bytes. Their bytes go to a running GameServer over a real connection in
//   chunks the input picks; the replies, read back through ByteArrayBuffer and ByteCode,
//   must be exactly the echoes a model of the checks predicts, and the server's counters
//   must agree.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hearth-serve/game/game_server.h"
#include "hearth/net/byte_array_buffer.h"
#include "hearth/net/byte_code.h"
#include "hearth/net/des_cbc.h"
#include "hearth/net/wire_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

struct Cut {
  std::vector<Bytes> frames;
  bool invalid = false;
  std::int32_t invalidLength = 0;
};

// One pass over a whole stream, as the framing is documented.
Cut CutWhole(std::span<const std::uint8_t> s, std::int32_t limit) {
  Cut cut;
  std::size_t pos = 0;
  while (s.size() - pos >= 4) {
    std::int32_t length = hearth::GetInt32LE(s.data() + pos);
    if (length < 0 || length > limit) {
      cut.invalid = true;
      cut.invalidLength = length;
      break;
    }
    if (s.size() - pos - 4 < static_cast<std::size_t>(length)) break;
    cut.frames.emplace_back(s.begin() + pos, s.begin() + pos + 4 + length);
    pos += 4 + static_cast<std::size_t>(length);
  }
  return cut;
}

void CheckDecode(const Bytes& frame) {
  auto code = hearth::ByteCode::FromFrame(frame);
  if (frame.size() < hearth::kServerHeaderSize) {
    if (code) Fail("a short frame decoded");
    return;
  }
  if (!code) Fail("a whole frame did not decode");
  if (code->getTypeId() != hearth::GetInt32LE(frame.data() + 4) ||
      code->getErrorCode() != hearth::GetInt32LE(frame.data() + 8))
    Fail("id or error code misread");
  Bytes body(frame.begin() + hearth::kServerHeaderSize, frame.end());
  if (body.empty()) body.assign(hearth::ByteCode::kDefaultBodySize, 0);
  if (code->body != body) Fail("body misread");
}

void ReassemblyCase(std::span<const std::uint8_t> in) {
  if (in.size() < 2) return;
  static constexpr std::int32_t kLimits[] = {
      0, 8, 12, 100, 4096, hearth::ByteArrayBuffer::kDefaultMaxLength, INT32_MAX};
  const std::int32_t limit = kLimits[in[0] % std::size(kLimits)];
  std::size_t chunks = std::min<std::size_t>(in[1], in.size() - 2);
  std::span<const std::uint8_t> sizes = in.subspan(2, chunks);
  std::span<const std::uint8_t> stream = in.subspan(2 + chunks);

  hearth::ByteArrayBuffer buffer(limit);
  Cut got;
  std::size_t at = 0;
  for (std::size_t i = 0; i <= sizes.size(); ++i) {
    std::size_t n =
        i < sizes.size() ? std::min<std::size_t>(sizes[i], stream.size() - at) : stream.size() - at;
    buffer.pushByteArray(stream.subspan(at, n));
    at += n;
    if (i == sizes.size() || n % 2 == 1)
      for (auto& f : buffer.split()) got.frames.push_back(std::move(f));
  }
  got.invalid = buffer.invalid();
  got.invalidLength = buffer.invalidLength();
  const Cut want = CutWhole(stream, limit);
  if (got.frames != want.frames) Fail("frames differ from one pass over the stream");
  if (got.invalid != want.invalid || (want.invalid && got.invalidLength != want.invalidLength))
    Fail("invalid state differs from one pass over the stream");
  for (const auto& f : got.frames) CheckDecode(f);

  buffer.clear();
  if (buffer.invalid()) Fail("clear left the buffer invalid");
  buffer.pushByteArray(stream);
  if (buffer.split() != want.frames) Fail("a cleared buffer cuts differently");
}

// The reference server, started once, on a fixed clock.
constexpr std::int32_t kNow = 1700000000;
constexpr std::uint32_t kMaxFrame = 1024;

struct Server {
  hearth::serve::GameServer server;
  hearth::FrameSecrets secrets = hearth::FrameSecrets::FromSettings(hearth::Settings{});
  hearth::DesCbc des{secrets.desKey, secrets.desIv};
  hearth::ClientFrameWriter writer{secrets};

  static hearth::serve::GameServerOptions Options() {
    hearth::serve::GameServerOptions o;
    o.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kNow)); };
    o.maxFrameLength = kMaxFrame;
    o.log = [](std::string_view) {};
    return o;
  }
  Server() : server(Options()) {
    if (auto e = server.Start(0)) Fail(e->c_str());
  }
};

Server& TheServer() {
  static auto* s = new Server();  // lives until exit, its thread with it
  return *s;
}

struct Expected {
  std::vector<Bytes> replies;  // whole server frames
  bool rejected = false;
  std::size_t sendUpTo = 0;  // bytes to send: nothing past the frame that is refused
};

// The server's checks as documented: length in [20, max], CRC-32 of prefix + bytes 8.., the
// token's time within 300 s and its sequence number 1, 2, 3, ..., error code 0; the first
// frame that fails ends the connection. An echo answers every accepted frame.
Expected Model(const Bytes& s, Server& server) {
  Expected e;
  std::size_t pos = 0;
  std::int32_t sequence = 1;
  e.sendUpTo = s.size();
  while (s.size() - pos >= 4) {
    auto length = static_cast<std::uint32_t>(hearth::GetInt32LE(s.data() + pos));
    if (length < 20 || length > kMaxFrame) {
      e.rejected = true;
      e.sendUpTo = pos + 4;
      return e;
    }
    if (s.size() - pos - 4 < length) break;
    const std::uint8_t* f = s.data() + pos;
    const std::size_t size = length + 4u;
    pos += size;
    uLong crc = crc32(0L, server.secrets.crcPrefix.data(), hearth::kCrcPrefixSize);
    crc = crc32(crc, f + 8, static_cast<uInt>(size - 8));
    std::array<std::uint8_t, 8> token;
    std::memcpy(token.data(), f + 8, 8);
    auto plain = server.des.DecryptFirstBlock(token);
    const std::int64_t seconds = hearth::GetInt32LE(plain.data());
    if (static_cast<std::uint32_t>(hearth::GetInt32LE(f + 4)) != static_cast<std::uint32_t>(crc) ||
        seconds < kNow - 300 || seconds > kNow + 300 ||
        hearth::GetInt32LE(plain.data() + 4) != sequence || hearth::GetInt32LE(f + 20) != 0) {
      e.rejected = true;
      e.sendUpTo = pos;
      return e;
    }
    ++sequence;
    Bytes reply(12);
    hearth::PutInt32LE(reply.data(), static_cast<std::int32_t>(size - 24 + 8));
    std::memcpy(reply.data() + 4, f + 16, 4);
    reply.insert(reply.end(), f + 24, f + size);
    e.replies.push_back(std::move(reply));
  }
  return e;
}

// Pieces: a byte whose low bit says raw (then a length byte and the bytes) or frame (then an
// id byte, a payload length byte, the payload; bits 1-5 of the first byte are the faults).
Bytes BuildStream(std::span<const std::uint8_t> in, Server& server,
                  std::vector<std::size_t>& cuts) {
  Bytes stream;
  std::int32_t sequence = 0;
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < in.size() ? in[at++] : 0; };
  while (at < in.size()) {
    const std::uint8_t kind = next();
    if (kind & 1) {
      std::size_t n = std::min<std::size_t>(next(), in.size() - at);
      stream.insert(stream.end(), in.begin() + at, in.begin() + at + n);
      at += n;
      continue;
    }
    const std::int32_t id = next();
    std::size_t n = std::min<std::size_t>(next(), in.size() - at);
    std::span<const std::uint8_t> payload = in.subspan(at, n);
    at += n;
    ++sequence;
    std::int32_t seq = kind & 2 ? sequence + 1 : sequence;
    std::int32_t seconds = kind & 4 ? kNow + 301 : kNow - (kind >> 6) * 100;
    Bytes frame;
    server.writer.Build(id, payload, seq, seconds, frame);
    if (kind & 8) frame[4] ^= 1;
    if (kind & 16) {
      hearth::PutInt32LE(frame.data() + 20, 7);  // after the CRC: refused for its code alone
      uLong crc = crc32(0L, server.secrets.crcPrefix.data(), hearth::kCrcPrefixSize);
      crc = crc32(crc, frame.data() + 8, static_cast<uInt>(frame.size() - 8));
      hearth::PutInt32LE(frame.data() + 4, static_cast<std::int32_t>(crc));
    }
    if (kind & 32)
      hearth::PutInt32LE(frame.data(), kind & 64 ? 19 : static_cast<int>(kMaxFrame) + 1);
    stream.insert(stream.end(), frame.begin(), frame.end());
    cuts.push_back(stream.size() - frame.size() / 2);
  }
  return stream;
}

void SendAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) Fail("send to the game server failed");
    p += k;
    n -= static_cast<std::size_t>(k);
  }
}

void ServerCase(std::span<const std::uint8_t> in) {
  Server& server = TheServer();
  std::vector<std::size_t> cuts;
  const Bytes stream = BuildStream(in, server, cuts);
  const Expected want = Model(stream, server);
  const auto accepted = server.server.framesAccepted();
  const auto rejected = server.server.framesRejected();

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.server.port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Interrupted by libFuzzer's timer signal, the connection goes on by itself.
    pollfd p{fd, POLLOUT, 0};
    if (errno != EINTR || ::poll(&p, 1, 5000) != 1) Fail("cannot reach the game server");
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Each piece is sent in two parts, cut in the middle of its frame.
  std::size_t sent = 0;
  for (std::size_t cut : cuts) {
    cut = std::min(cut, want.sendUpTo);
    if (cut <= sent) continue;
    SendAll(fd, stream.data() + sent, cut - sent);
    sent = cut;
  }
  if (want.sendUpTo > sent) SendAll(fd, stream.data() + sent, want.sendUpTo - sent);
  ::shutdown(fd, SHUT_WR);
  Bytes back;
  std::uint8_t chunk[8192];
  for (;;) {
    ssize_t k = ::recv(fd, chunk, sizeof chunk, 0);
    // Our FIN may reach a socket the server has already closed, which answers a reset.
    if (k < 0 && errno == EINTR) continue;  // libFuzzer's timer signal
    if (k < 0 && errno != ECONNRESET) Fail("receive from the game server failed");
    if (k <= 0) break;
    back.insert(back.end(), chunk, chunk + k);
  }
  ::close(fd);

  hearth::ByteArrayBuffer buffer;
  buffer.pushByteArray(back);
  auto replies = buffer.split();
  if (replies != want.replies) Fail("the server's replies differ from the model");
  for (const auto& r : replies) CheckDecode(r);
  if (server.server.framesAccepted() - accepted != want.replies.size())
    Fail("accepted count differs from the model");
  if (server.server.framesRejected() - rejected != (want.rejected ? 1u : 0u))
    Fail("rejected count differs from the model");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] % 2 == 0)
    ReassemblyCase(rest);
  else
    ServerCase(rest);
  return 0;
}
