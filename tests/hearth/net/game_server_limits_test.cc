// The reference game server against clients that hold resources: silence, frames announced
// larger than the memory bounds, and accept running out of descriptors.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "hearth-serve/game/game_server.h"
#include "hearth/net/net_fixture.h"

namespace hearth {
namespace {

using testing::Bytes;

// A plain blocking client socket of the test thread.
class Peer {
 public:
  explicit Peer(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  void Send(std::span<const std::uint8_t> bytes) {
    ASSERT_EQ(::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // True when the server closes within five seconds (a hang guard).
  bool SeesClose() {
    std::uint8_t chunk[4096];
    for (;;) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) return false;
      ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
      if (n <= 0) return n == 0 || errno == ECONNRESET;
    }
  }
  // Exactly `n` bytes, or fewer when the server closes or five seconds pass.
  Bytes Receive(std::size_t n) {
    Bytes out;
    while (out.size() < n) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) break;
      std::uint8_t chunk[65536];
      ssize_t got = ::recv(fd_.get(), chunk, std::min(sizeof chunk, n - out.size()), 0);
      if (got <= 0) break;
      out.insert(out.end(), chunk, chunk + got);
    }
    return out;
  }

 private:
  UniqueFd fd_;
};

class GameServerLimitsTest : public testing::NetTest {
 protected:
  Bytes Frame(std::size_t payload, std::int32_t sequence = 1) {
    ClientFrameWriter writer(FrameSecrets::FromSettings(testing::TestSettings()));
    Bytes frame;
    writer.Build(7, Bytes(payload, 0x5a), sequence, TokenSeconds(testing::FixedNow()), frame);
    return frame;
  }

  std::unique_ptr<serve::GameServer> Start(serve::GameServerOptions options) {
    auto server = std::make_unique<serve::GameServer>(std::move(options));
    auto error = server->Start(0);
    EXPECT_FALSE(error) << *error;
    return server;
  }
};

TEST_F(GameServerLimitsTest, SilentConnectionsAreClosedAfterTheIdleTimeOut) {
  auto options = ServerOptions();
  options.idleTimeout = std::chrono::milliseconds(200);
  auto server = Start(options);
  Peer silent(server->port());
  Peer partial(server->port());
  Bytes frame = Frame(10);
  partial.Send(std::span(frame).first(6));
  EXPECT_TRUE(silent.SeesClose());
  EXPECT_TRUE(partial.SeesClose());
  EXPECT_EQ(server->bytesHeld(), 0u);
}

TEST_F(GameServerLimitsTest, AnnouncedFramesCountAgainstTheMemoryBounds) {
  auto options = ServerOptions();
  options.maxConnectionBytes = 700000;
  options.maxTotalBytes = 1000000;
  auto server = Start(options);

  // Over the per-connection bound on its own, though under the frame length limit.
  Peer huge(server->port());
  Bytes big = Frame(800000);
  huge.Send(std::span(big).first(100));
  EXPECT_TRUE(huge.SeesClose());

  // Each under the per-connection bound; the second would take the total over.
  Bytes frame = Frame(600000);
  Peer first(server->port());
  first.Send(std::span(frame).first(100));
  Peer second(server->port());
  second.Send(std::span(frame).first(100));
  EXPECT_TRUE(second.SeesClose());
  EXPECT_LE(server->bytesHeld(), options.maxTotalBytes);

  // The first is still served once its frame is complete.
  first.Send(std::span(frame).subspan(100));
  Bytes reply = first.Receive(12 + 600000);
  ASSERT_EQ(reply.size(), 12u + 600000u);
  EXPECT_EQ(GetInt32LE(reply.data() + 4), 7);
  EXPECT_EQ(server->framesAccepted(), 1u);
}

TEST_F(GameServerLimitsTest, ClientThatStopsReadingIsHeldBackNotDroppedNorStallingOthers) {
  auto server = Start(ServerOptions());
  // Far more echo than the socket buffers hold, sent by a thread: its sends block once the
  // server stops reading this connection.
  constexpr int kFrames = 400;
  constexpr std::size_t kPayload = 60000;
  Peer stuck(server->port());
  std::vector<Bytes> frames;
  for (int i = 1; i <= kFrames; ++i) frames.push_back(Frame(kPayload, i));
  std::thread sender([&] {
    for (const auto& f : frames) stuck.Send(f);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // longer than any send wait

  Peer other(server->port());
  other.Send(Frame(3));
  EXPECT_EQ(other.Receive(15).size(), 15u);
  EXPECT_LE(server->bytesHeld(), 1u << 20);

  std::size_t want = kFrames * (12 + kPayload);
  EXPECT_EQ(stuck.Receive(want).size(), want);
  sender.join();
  EXPECT_EQ(server->framesAccepted(), kFrames + 1u);
}

TEST_F(GameServerLimitsTest, OutOfDescriptorsPausesAcceptAndRecovers) {
  std::atomic<bool> exhausted{true};
  std::atomic<int> attempts{0};
  auto options = ServerOptions();
  options.accept = [&](int fd, sockaddr* addr, socklen_t* len, int flags) {
    if (exhausted) {
      ++attempts;
      errno = EMFILE;
      return -1;
    }
    return ::accept4(fd, addr, len, flags);
  };
  auto server = Start(options);
  Peer waiting(server->port());  // stays in the backlog: the listener keeps polling readable

  // A loop that retried at once would have tried hundreds of thousands of times by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GE(attempts.load(), 1);
  EXPECT_LE(attempts.load(), 20);

  exhausted = false;
  Bytes frame = Frame(3);
  waiting.Send(frame);
  Bytes reply = waiting.Receive(15);
  ASSERT_EQ(reply.size(), 15u);
  EXPECT_EQ(server->connectionsAccepted(), 1u);
}

}  // namespace
}  // namespace hearth
