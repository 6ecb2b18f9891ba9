#pragma once
// Shared pieces of the network tests: a runtime with test secrets and a fixed clock, a script
// host that records calls, a raw loopback peer for byte-level control, and frame helpers.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hearth-serve/game/game_server.h"
#include "hearth/net/net_manager.h"
#include "hearth/net/unique_fd.h"
#include "hearth/net/wire_format.h"
#include "hearth/runtime/runtime.h"

namespace hearth::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

inline Bytes FromText(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// A server frame: L, id, error code, body.
inline Bytes ServerFrame(std::int32_t id, std::int32_t error, const Bytes& body) {
  Bytes out(12 + body.size());
  PutInt32LE(out.data(), static_cast<std::int32_t>(body.size() + 8));
  PutInt32LE(out.data() + 4, id);
  PutInt32LE(out.data() + 8, error);
  std::copy(body.begin(), body.end(), out.begin() + 12);
  return out;
}

inline Settings TestSettings() {
  Settings s;
  s.socketCrcPrefix = "testpfx";
  s.socketDesKey = "testkey8";
  s.socketDesIv = 0x0123456789abcdefULL;
  return s;
}

inline constexpr std::chrono::seconds kFixedTime{1700000000};

inline std::chrono::system_clock::time_point FixedNow() {
  return std::chrono::system_clock::time_point(kFixedTime);
}

struct ScriptCall {
  std::string name;
  std::int64_t msgID = 0;
  std::optional<std::string> data;
  std::int64_t errorCode = 0;
  std::thread::id thread;
};

// Records every call; throws for the message ids in `failIds`.
class RecordingScripts : public ScriptCaller {
 public:
  void CallFunction(std::string_view name, std::span<const ScriptArg> args) override {
    ScriptCall call;
    call.name = std::string(name);
    call.msgID = std::get<std::int64_t>(args[0]);
    if (auto* s = std::get_if<std::string_view>(&args[1])) call.data = std::string(*s);
    call.errorCode = std::get<std::int64_t>(args[2]);
    call.thread = std::this_thread::get_id();
    calls.push_back(call);
    for (auto id : failIds)
      if (id == call.msgID && call.name == "Network.OnSocket")
        throw std::runtime_error("attempt to index a nil value");
  }
  std::vector<ScriptCall> calls;
  std::vector<std::int64_t> failIds;
};

// A runtime with the test secrets whose log errors are collected.
class NetTest : public ::testing::Test {
 protected:
  NetTest() {
    log.SetStderr(false);
    subscription = log.OnMessage([this](std::string_view text, std::string_view, kiln::LogType t) {
      if (t == kiln::LogType::Error) errors.emplace_back(text);
    });
  }

  static SocketClientOptions ClientOptions() {
    SocketClientOptions o;
    o.clock = FixedNow;
    return o;
  }

  static serve::GameServerOptions ServerOptions() {
    serve::GameServerOptions o;
    o.settings = TestSettings();
    o.clock = FixedNow;
    o.log = [](std::string_view) {};
    return o;
  }

  // Runs frames until `done` holds or about five seconds pass.
  static bool PumpUntil(NetManager& net, const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
      net.Update();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Runs `frames` more frames, for checks that nothing else arrives.
  static void PumpFor(NetManager& net, int frames) {
    for (int i = 0; i < frames; ++i) {
      net.Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  kiln::Log log;
  Runtime runtime{log, TestSettings()};
  kiln::Log::Subscription subscription;
  std::vector<std::string> errors;
};

// One-connection loopback listener driven byte by byte from the test thread.
class RawPeer {
 public:
  RawPeer() {
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener_.get(), 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }

  std::uint16_t port() const { return port_; }

  bool Accept() {
    pollfd p{listener_.get(), POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return false;
    peer_.Reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return peer_.valid();
  }

  void Send(const Bytes& bytes) {
    ASSERT_EQ(::send(peer_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // Exactly `n` bytes, or fewer when the peer closes or five seconds pass.
  Bytes Receive(std::size_t n) {
    Bytes out;
    while (out.size() < n) {
      pollfd p{peer_.get(), POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) break;
      std::uint8_t chunk[4096];
      ssize_t got = ::recv(peer_.get(), chunk, std::min(sizeof chunk, n - out.size()), 0);
      if (got <= 0) break;
      out.insert(out.end(), chunk, chunk + got);
    }
    return out;
  }

  // True when the client side closed (end of stream within five seconds).
  bool SeesClose() {
    pollfd p{peer_.get(), POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return false;
    std::uint8_t byte;
    return ::recv(peer_.get(), &byte, 1, 0) == 0;
  }

  void ClosePeer() { peer_.Reset(); }

 private:
  UniqueFd listener_;
  UniqueFd peer_;
  std::uint16_t port_ = 0;
};

}  // namespace hearth::testing
