#include "hearth/net/socket_client.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "hearth/config/env_config.h"
#include "hearth/net/net_fixture.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

using testing::Bytes;
using testing::FromHex;
using testing::FromText;
using testing::ScriptCall;
using testing::ServerFrame;

class SocketClientTest : public testing::NetTest {
 protected:
  std::size_t Count(std::string_view name) const {
    std::size_t n = 0;
    for (auto& c : scripts.calls) n += c.name == name;
    return n;
  }

  bool ConnectTo(NetManager& net, const std::string& ip, std::uint16_t port) {
    std::size_t before = Count("Network.OnConnect");
    net.SendConnect(ip, port);
    // Stops at either outcome, so true means that an answer came, not that the connection stands.
    // Callers that need success also count the OnConnect calls.
    return PumpUntil(
        net, [&] { return Count("Network.OnConnect") > before || Count("Network.OnDisconnect"); });
  }

  // The OnSocket calls in order.
  std::vector<ScriptCall> Messages() const {
    std::vector<ScriptCall> out;
    for (auto& c : scripts.calls)
      if (c.name == "Network.OnSocket") out.push_back(c);
    return out;
  }

  std::unique_ptr<serve::GameServer> StartServer(serve::GameServerOptions options) {
    auto server = std::make_unique<serve::GameServer>(std::move(options));
    // Port 0 lets the system pick a free port; callers read it back with port().
    auto error = server->Start(0);
    // The streamed part is evaluated only when the expectation fails, so *error is not touched on
    // success.
    EXPECT_FALSE(error) << *error;
    return server;
  }

  testing::RecordingScripts scripts;
};

TEST_F(SocketClientTest, FramesOnTheWireAreByteExact) {
  testing::RawPeer peer;
  NetManager net(scripts, ClientOptions());
  net.SendConnect("127.0.0.1", peer.port());
  ASSERT_TRUE(peer.Accept());
  // Accept() succeeding on the peer's side is not enough; the client counts as connected for the
  // scripts only once this event is delivered.
  ASSERT_TRUE(PumpUntil(net, [&] { return Count("Network.OnConnect") == 1; }));

  const Bytes abc = FromText("abc");
  net.SendMessage(1001, abc);
  net.SendMessage(7, std::nullopt);
  // The length field leaves out its own four bytes: 0x17 = 23 for the 27 bytes sent. Id 1001 shows
  // up as e9 03 00 00 ahead of the body. The test secrets and fixed clock make the bytes
  // repeatable, and this must be the first message of the connection, as the sequence number goes
  // into the frame.
  EXPECT_EQ(peer.Receive(27), FromHex("1700000051160005c26644836d2cd874e903000000000000616263"));
  // A message without a body is just the 24-byte head, so its length field is 0x14 = 20.
  EXPECT_EQ(peer.Receive(24), FromHex("140000000ce5e4367646ba3fff771e3e0700000000000000"));
}

TEST_F(SocketClientTest, SequenceRestartsAtOneAfterEveryConnection) {
  auto server = StartServer(ServerOptions());
  NetManager net(scripts, ClientOptions());
  // Sends n messages and waits for as many echoes. The target is taken before sending, so replies
  // from earlier connections are already counted in it.
  auto sendAndAwait = [&](int n) {
    std::size_t want = Messages().size() + n;
    for (int i = 0; i < n; ++i)
      net.SendMessage(100 + i, FromText(std::string("m").append(std::to_string(i))));
    return PumpUntil(net, [&] { return Messages().size() == want; });
  };

  ASSERT_TRUE(ConnectTo(net, "127.0.0.1", server->port()));
  ASSERT_TRUE(sendAndAwait(3));
  net.Reconnect();
  ASSERT_TRUE(PumpUntil(net, [&] { return Count("Network.OnConnect") == 2; }));
  ASSERT_TRUE(sendAndAwait(2));
  net.Disconnect();
  ASSERT_TRUE(ConnectTo(net, "127.0.0.1", server->port()));
  ASSERT_TRUE(sendAndAwait(1));

  // The restart is judged from the server's side: 3 + 2 + 1 frames over three connections, none of
  // them refused.
  EXPECT_EQ(server->framesAccepted(), 6u);
  EXPECT_EQ(server->framesRejected(), 0u);
  // Neither Reconnect() nor Disconnect() reports the closing it causes itself.
  EXPECT_EQ(Count("Network.OnDisconnect"), 0u);
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0].msgID, 100);
  EXPECT_EQ(messages[0].data, "m0");
  EXPECT_EQ(messages[0].errorCode, 0);
  // Index 4 is the second message of the second connection, after the three of the first, so its
  // id is 100 + 1 again.
  EXPECT_EQ(messages[4].msgID, 101);
  EXPECT_EQ(messages[4].data, "m1");
}

TEST_F(SocketClientTest, ServerRefusesFramesBuiltWithOtherSecretsOrStaleTime) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    std::chrono::seconds skew;
    bool accepted;
  };
  // The window includes its edge: 300 seconds off is accepted, 301 is refused.
  const Case cases[] = {
      {"same secrets", [](Settings&) {}, std::chrono::seconds(0), true},
      {"time at the window edge", [](Settings&) {}, std::chrono::seconds(300), true},
      {"other CRC prefix", [](Settings& s) { s.socketCrcPrefix = "otherpf"; }, {}, false},
      {"other DES key", [](Settings& s) { s.socketDesKey = "otherkey"; }, {}, false},
      {"other IV", [](Settings& s) { s.socketDesIv = 1; }, {}, false},
      {"time past the window", [](Settings&) {}, std::chrono::seconds(-301), false},
  };
  auto server = StartServer(ServerOptions());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings are reset for each case so that changes don't add up. The server was given its own
    // settings, so only the client's side differs.
    runtime.mutableSettings() = testing::TestSettings();
    c.change(runtime.mutableSettings());
    auto options = ClientOptions();
    options.clock = [skew = c.skew] { return testing::FixedNow() + skew; };
    scripts.calls.clear();
    // One server runs through all cases and its counters keep growing, so each case compares
    // differences.
    auto acceptedBefore = server->framesAccepted();
    auto rejectedBefore = server->framesRejected();
    {
      NetManager net(scripts, options);
      ASSERT_TRUE(ConnectTo(net, "127.0.0.1", server->port()));
      net.SendMessage(1, FromText("x"));
      // An accepted frame is echoed and a refused one ends the connection, so either event
      // finishes the wait.
      ASSERT_TRUE(
          PumpUntil(net, [&] { return !Messages().empty() || Count("Network.OnDisconnect"); }));
    }
    EXPECT_EQ(server->framesAccepted() - acceptedBefore, c.accepted ? 1u : 0u);
    EXPECT_EQ(server->framesRejected() - rejectedBefore, c.accepted ? 0u : 1u);
    // A refused frame closes the connection: the client sees it as a receive failure.
    EXPECT_EQ(Count("Network.OnDisconnect"), c.accepted ? 0u : 1u);
  }
}

TEST_F(SocketClientTest, IncomingPiecesAreReassembledAcrossReads) {
  const Bytes a = ServerFrame(11, 0, FromText("alpha"));
  const Bytes b = ServerFrame(12, 4, FromText("beta"));
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  struct Case {
    const char* name;
    std::vector<std::size_t> cuts;
  };
  // Frame a is 17 bytes and b 16. Cuts {5, 14} split a after its length field and again inside its
  // body, while a.size() + 2 delivers a together with half of b's length field.
  const Case cases[] = {
      {"two frames in one read", {}},
      {"one frame across three reads", {5, 14}},
      {"length field split across reads", {a.size() + 2}},
      {"length field split at the start", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scripts.calls.clear();
    testing::RawPeer peer;
    NetManager net(scripts, ClientOptions());
    net.SendConnect("127.0.0.1", peer.port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(PumpUntil(net, [&] { return Count("Network.OnConnect") == 1; }));
    std::vector<std::size_t> cuts = c.cuts;
    cuts.push_back(both.size());
    std::size_t from = 0;
    for (std::size_t to : cuts) {
      // No frame may come out before all of its bytes were sent.
      EXPECT_EQ(Messages().size(), from >= a.size() ? 1u : 0u);
      peer.Send(Bytes(both.begin() + from, both.begin() + to));
      // Pumping between pieces gives the client time to read each one by itself; otherwise the
      // pieces could merge into one read. The last piece needs no pause, as the wait after the
      // loop covers it.
      if (to < both.size()) PumpFor(net, 20);
      from = to;
    }
    ASSERT_TRUE(PumpUntil(net, [&] { return Messages().size() == 2; }));
    auto messages = Messages();
    EXPECT_EQ(messages[0].msgID, 11);
    EXPECT_EQ(messages[0].data, "alpha");
    EXPECT_EQ(messages[1].msgID, 12);
    EXPECT_EQ(messages[1].errorCode, 4);
    EXPECT_EQ(messages[1].data, "beta");
    EXPECT_EQ(Count("Network.OnDisconnect"), 0u);
  }
}

TEST_F(SocketClientTest, TwoFramesInOneReadArriveInOneFrame) {
  testing::RawPeer peer;
  NetManager net(scripts, ClientOptions());
  net.SendConnect("127.0.0.1", peer.port());
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(PumpUntil(net, [&] { return Count("Network.OnConnect") == 1; }));
  Bytes both = ServerFrame(1, 0, FromText("a"));
  Bytes second = ServerFrame(2, 0, FromText("b"));
  both.insert(both.end(), second.begin(), second.end());
  peer.Send(both);
  ASSERT_TRUE(PumpUntil(net, [&] { return !Messages().empty(); }));
  // The wait ends with the Update() that delivered the first message, so finding two here shows
  // that both came in that same frame.
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(SocketClientTest, EmptyBodyReachesTheScriptsAs1024Zeros) {
  auto options = ServerOptions();
  serve::ReplyScript script;
  // The reply names no text, hex, echo or raw, so the server sends a frame with an empty body.
  ASSERT_FALSE(serve::ReplyScript::Parse(
      R"({"replies": [{"id": 50, "send": [{"id": 51, "error": 3}]}]})", script));
  options.script = script;
  auto server = StartServer(options);
  NetManager net(scripts, ClientOptions());
  ASSERT_TRUE(ConnectTo(net, "127.0.0.1", server->port()));
  net.SendMessage(50, std::nullopt);
  ASSERT_TRUE(PumpUntil(net, [&] { return !Messages().empty(); }));
  auto m = Messages()[0];
  EXPECT_EQ(m.msgID, 51);
  EXPECT_EQ(m.errorCode, 3);
  // An empty body does not reach the scripts as an absent or empty string, but as 1024 zero bytes.
  EXPECT_EQ(m.data, std::string(1024, '\0'));
}

TEST_F(SocketClientTest, RefusedConnectionDeliversConnectFailOnTheUpdatingThread) {
  // A bound socket that does not listen refuses connections.
  UniqueFd bound(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Keeping the socket bound reserves the port for the whole test, so nobody else can start
  // listening on it.
  ASSERT_EQ(::bind(bound.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(bound.get(), reinterpret_cast<sockaddr*>(&addr), &len);

  NetManager net(scripts, ClientOptions());
  net.SendConnect("127.0.0.1", ntohs(addr.sin_port));
  ASSERT_TRUE(PumpUntil(net, [&] { return !scripts.calls.empty(); }));
  // Further frames would bring out a second report of the same failure.
  PumpFor(net, 20);
  ASSERT_EQ(scripts.calls.size(), 1u);
  const ScriptCall& call = scripts.calls[0];
  EXPECT_EQ(call.name, "Network.OnDisconnect");
  EXPECT_EQ(call.msgID, 0);
  EXPECT_FALSE(call.data);
  EXPECT_EQ(call.errorCode, static_cast<int>(ENetError::ConnectFail));
  // Scripts must be called on the thread that runs Update(), wherever the connection attempt
  // itself was made.
  EXPECT_EQ(call.thread, std::this_thread::get_id());
  EXPECT_FALSE(net.socketClient().IsConnect());
}

TEST_F(SocketClientTest, DisconnectDeliversNothingAndDropsLaterSends) {
  testing::RawPeer peer;
  NetManager net(scripts, ClientOptions());
  net.SendConnect("127.0.0.1", peer.port());
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(PumpUntil(net, [&] { return Count("Network.OnConnect") == 1; }));
  net.Disconnect();
  EXPECT_FALSE(net.socketClient().IsConnect());
  net.SendMessage(1, FromText("dropped"));
  PumpFor(net, 30);
  // The only call is the OnConnect from before; a disconnect asked for by the caller is not
  // reported.
  EXPECT_EQ(scripts.calls.size(), 1u);
  // SeesClose() needs end of stream as the very first thing it reads, so it also proves that the
  // dropped message never went out.
  EXPECT_TRUE(peer.SeesClose());
}

TEST_F(SocketClientTest, NamesAndIpv6LoopbackConnect) {
  auto options = ServerOptions();
  options.ipv6 = true;
  // Built here instead of through StartServer(), which would fail the test when Start() reports an
  // error; a machine without IPv6 should skip it.
  serve::GameServer server(options);
  if (auto error = server.Start(0)) GTEST_SKIP() << "no IPv6 loopback here: " << *error;
  for (const char* host : {"::1", "127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    scripts.calls.clear();
    NetManager net(scripts, ClientOptions());
    ASSERT_TRUE(ConnectTo(net, host, server.port()));
    // ConnectTo() also returns true on a disconnect, so success has to be checked separately.
    ASSERT_EQ(Count("Network.OnConnect"), 1u);
    net.SendMessage(77, FromText(host));
    ASSERT_TRUE(PumpUntil(net, [&] { return !Messages().empty(); }));
    EXPECT_EQ(Messages()[0].data, host);
  }
}

TEST_F(SocketClientTest, LaterAddressIsTriedWhenTheFirstRefuses) {
  // "localhost" may resolve to ::1 first; a server on 127.0.0.1 only must still be reached.
  auto server = StartServer(ServerOptions());
  NetManager net(scripts, ClientOptions());
  ASSERT_TRUE(ConnectTo(net, "localhost", server->port()));
  // A refused first address must stay silent: one OnConnect shows that the connection was made in
  // the end.
  EXPECT_EQ(Count("Network.OnConnect"), 1u);
}

TEST_F(SocketClientTest, UnresolvableNameIsRaisedToTheCaller) {
  NetManager net(scripts, ClientOptions());
  // The name is looked up inside the call, so the failure comes back as an exception and no event
  // is queued for the scripts.
  EXPECT_THROW(net.SendConnect("bad host name", 1), std::runtime_error);
  PumpFor(net, 5);
  EXPECT_TRUE(scripts.calls.empty());
}

TEST_F(SocketClientTest, HostileServerInputEndsInExactlyOneReceiveFail) {
  auto options = ServerOptions();
  serve::ReplyScript script;
  // Raw entries go out exactly as written, without a frame head, which lets the server send broken
  // lengths. Rules 5 and 6 put a good frame ahead of the failure to check that it still gets
  // through.
  ASSERT_FALSE(serve::ReplyScript::Parse(R"({"replies": [
      {"id": 1, "close": true},
      {"id": 2, "send": [{"raw": "474554202f20485454502f312e310d0a0d0a"}]},
      {"id": 3, "send": [{"raw": "01000001"}, {"raw": "00000000"}]},
      {"id": 4, "send": [{"raw": "ffffffff0000000000000000"}]},
      {"id": 5, "send": [{"id": 9, "text": "bye"}, {"raw": "00000080"}]},
      {"id": 6, "send": [{"id": 9, "text": "bye"}], "close": true}
    ]})",
                                         script));
  options.script = script;
  auto server = StartServer(options);
  struct Case {
    const char* name;
    std::int32_t trigger;
    std::vector<std::string> before;  // bodies delivered ahead of the disconnect
    const char* logged;               // start of an error line, or null
  };
  // The logged number is the first four bytes read as a signed little-endian integer: 47 45 54 20
  // gives 0x20544547 = 542393671, and 00 00 00 80 gives -2147483648. A plain close logs nothing.
  const Case cases[] = {
      {"server closes", 1, {}, nullptr},
      {"garbage", 2, {}, "invalid frame length 542393671"},
      {"huge length", 3, {}, "invalid frame length 16777217"},
      {"negative length", 4, {}, "invalid frame length -1"},
      {"frame then negative length", 5, {"bye"}, "invalid frame length -2147483648"},
      {"frame then close", 6, {"bye"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scripts.calls.clear();
    errors.clear();
    NetManager net(scripts, ClientOptions());
    ASSERT_TRUE(ConnectTo(net, "127.0.0.1", server->port()));
    net.SendMessage(c.trigger, std::nullopt);
    ASSERT_TRUE(PumpUntil(net, [&] { return Count("Network.OnDisconnect") > 0; }));
    // Keeps running after the first report, so that a second disconnect from the same failure
    // would be counted.
    PumpFor(net, 50);
    ASSERT_EQ(Count("Network.OnDisconnect"), 1u);
    // The disconnect has to come last, after the bodies that were received ahead of it.
    EXPECT_EQ(scripts.calls.back().name, "Network.OnDisconnect");
    EXPECT_EQ(scripts.calls.back().errorCode, static_cast<int>(ENetError::ReceiveFail));
    auto messages = Messages();
    ASSERT_EQ(messages.size(), c.before.size());
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i].data, c.before[i]);
    if (c.logged) {
      ASSERT_FALSE(errors.empty());
      // rfind from position 0 matches only at the start, so the line may go on with more detail.
      EXPECT_EQ(errors.back().rfind(c.logged, 0), 0u) << errors.back();
    } else {
      EXPECT_TRUE(errors.empty());
    }
    EXPECT_FALSE(net.socketClient().IsConnect());
  }
}

TEST_F(SocketClientTest, ShortFrameIsDroppedWithAnErrorAndTheStreamGoesOn) {
  testing::RawPeer peer;
  NetManager net(scripts, ClientOptions());
  net.SendConnect("127.0.0.1", peer.port());
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(PumpUntil(net, [&] { return Count("Network.OnConnect") == 1; }));
  // Length 4 makes a frame of 8 bytes in all, too short for the 12 bytes of length, id and error
  // code. Its end is still known, so the client can drop it and carry on with the next frame,
  // unlike after an invalid length.
  Bytes stream = FromHex("04000000deadbeef");
  Bytes next = ServerFrame(3, 0, FromText("after"));
  stream.insert(stream.end(), next.begin(), next.end());
  peer.Send(stream);
  ASSERT_TRUE(PumpUntil(net, [&] { return !Messages().empty(); }));
  EXPECT_EQ(Messages()[0].data, "after");
  EXPECT_EQ(errors, std::vector<std::string>{"Message frame too short: 8 bytes"});
  EXPECT_EQ(Count("Network.OnDisconnect"), 0u);
}

TEST_F(SocketClientTest, SendToAClosedPeerLogsItsStatusAndTheReadReportsOnce) {
  testing::RawPeer peer;
  NetManager net(scripts, ClientOptions());
  net.SendConnect("127.0.0.1", peer.port());
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(PumpUntil(net, [&] { return Count("Network.OnConnect") == 1; }));
  peer.ClosePeer();
  auto sendFailLogged = [&] {
    for (auto& e : errors)
      if (e.rfind("Send Fail: ", 0) == 0) return true;
    return false;
  };
  // The first sends after the peer closed can still succeed, because the system takes the bytes
  // before it learns of the reset. The loop repeats until one fails and doesn't call Update(), so
  // the read side can't report the loss first.
  for (int i = 0; i < 200 && !sendFailLogged(); ++i) {
    net.SendMessage(1, FromText("late"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(sendFailLogged());
  ASSERT_TRUE(PumpUntil(net, [&] { return Count("Network.OnDisconnect") > 0; }));
  PumpFor(net, 20);
  // A send that fails this way is only logged. The read reports the lost connection, so scripts
  // get one disconnect with ReceiveFail and not a second for the send.
  EXPECT_EQ(Count("Network.OnDisconnect"), 1u);
  EXPECT_EQ(scripts.calls.back().errorCode, static_cast<int>(ENetError::ReceiveFail));
}

TEST_F(SocketClientTest, SendCutByTheTimeOutDropsTheConnection) {
  // A peer that never reads: a frame larger than the socket buffers stalls part-way.
  testing::RawPeer peer;
  auto options = ClientOptions();
  options.ioTimeout = std::chrono::milliseconds(50);
  NetManager net(scripts, options);
  net.SendConnect("127.0.0.1", peer.port());
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(PumpUntil(net, [&] { return Count("Network.OnConnect") == 1; }));
  // 24 MiB is far more than the buffers hold, and SendMessage() returns only after the 50 ms limit
  // cuts it off. That is why the state and the errors can be checked without pumping.
  net.SendMessage(1, Bytes(24u << 20, 0x11));
  EXPECT_FALSE(net.socketClient().IsConnect());
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Send Fail: TimedOut");
  EXPECT_EQ(errors[1].rfind("frame cut after ", 0), 0u) << errors[1];
  net.Update();
  // Here the send itself ends the connection: part of a frame is already out, so anything sent
  // after it would be read as the rest of that frame. One Update() delivers the SendFail report
  // after the earlier OnConnect.
  ASSERT_EQ(scripts.calls.size(), 2u);
  EXPECT_EQ(scripts.calls[1].name, "Network.OnDisconnect");
  EXPECT_EQ(scripts.calls[1].errorCode, static_cast<int>(ENetError::SendFail));
}

TEST_F(SocketClientTest, AtMostThirtyFramesAreDecodedPerRead) {
  testing::RawPeer peer;
  NetEventQueue queue;
  MessagePool pool;
  // The client is used without a NetManager, whose own limit of 30 deliveries per frame would hide
  // the limit per Read(). It works on the queue and pool above, so they are declared first and
  // outlive it.
  SocketClient client(queue, pool, ClientOptions());
  client.Connect("127.0.0.1", peer.port());
  ASSERT_TRUE(peer.Accept());
  for (int i = 0; i < 500 && !client.IsConnect(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(client.IsConnect());
  // The connect event must already be queued once IsConnect() is true. Taking it out leaves only
  // decoded frames to count.
  auto connect = queue.Pop();
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->eventType, NetEventType::OnConnect);
  Bytes stream;
  for (int i = 0; i < 45; ++i) {
    Bytes f = ServerFrame(i, 0, {});
    stream.insert(stream.end(), f.begin(), f.end());
  }
  peer.Send(stream);
  // Read() may run before the bytes arrive, so it is repeated until something is queued and not
  // once more after that.
  for (int i = 0; i < 2000 && queue.size() == 0; ++i) {
    client.Read();
    if (queue.size() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(queue.size(), 30u);
  // No new bytes are sent: the remaining 45 - 30 = 15 frames come from what the client had already
  // buffered.
  client.Read();
  EXPECT_EQ(queue.size(), 45u);
  for (int i = 0; i < 45; ++i) EXPECT_EQ(queue.Pop()->msgID, i);
}

// Checks ids as they are delivered instead of keeping every call.
class OrderCheckingScripts : public ScriptCaller {
 public:
  void CallFunction(std::string_view name, std::span<const ScriptArg> args) override {
    if (name != "Network.OnSocket") return;
    auto* body = std::get_if<std::string_view>(&args[1]);
    if (std::get<std::int64_t>(args[0]) != next || !body || body->size() != 4) ++outOfOrder;
    ++next;
  }
  std::int64_t next = 0;
  int outOfOrder = 0;
};

TEST_F(SocketClientTest, FloodOfSmallFramesKeepsTheBacklogBoundedAndArrivesInOrder) {
  constexpr int kFrames = 100000;
  testing::RawPeer peer;
  auto options = ClientOptions();
  options.maxPendingFrames = 256;
  OrderCheckingScripts order;
  NetManager net(order, options);
  net.SendConnect("127.0.0.1", peer.port());
  ASSERT_TRUE(peer.Accept());
  Bytes stream;
  for (int i = 0; i < kFrames; ++i) {
    Bytes f = ServerFrame(i, 0, Bytes(4, static_cast<std::uint8_t>(i)));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  std::thread sender([&] { peer.Send(stream); });

  // Above the bound by at most what one read can cut.
  const std::size_t limit = options.maxPendingFrames + SocketClient::MAX_READ / 12;
  std::size_t worst = 0;
  std::size_t worstBytes = 0;
  for (int i = 0; i < 200000 && order.next < kFrames; ++i) {
    net.Update();
    worst = std::max(worst, net.socketClient().pendingFrames() + NetManager::events().size());
    worstBytes = std::max(worstBytes, net.socketClient().pendingBytes());
    if (i % 64 == 0) std::this_thread::yield();
  }
  sender.join();
  EXPECT_LE(worst, limit);
  EXPECT_LE(worstBytes, options.maxPendingBytes + SocketClient::MAX_READ);
  EXPECT_EQ(order.next, kFrames);
  EXPECT_EQ(order.outOfOrder, 0);
  EXPECT_TRUE(net.socketClient().IsConnect());
}

}  // namespace
}  // namespace hearth

namespace hearth {
namespace {

// A clock that moves 40 ms whenever it is read, so a section timed by two reads of it takes
// 40 ms.
class SteppingClock final : public kiln::Clock {
 public:
  double Now() override { return t_ += 0.040; }
  void SleepUntil(double) override {}

 private:
  double t_ = 0;
};

TEST(SocketClientTiming, AReadThatCutsAFrameStopsTheReadStopwatchWhenDebugIsOn) {
  for (bool debug : {true, false}) {
    SCOPED_TRACE(debug ? "debug on" : "debug off");
    SteppingClock clock;
    kiln::Engine engine({.clock = &clock, .logToStderr = false});
    Runtime runtime{engine, testing::TestSettings()};
    auto config = std::make_shared<EnvConfig>();
    config->isDebug = debug;
    EnvConfig::SetInstance(config);
    std::vector<std::string> warnings;
    auto subscription =
        engine.log().OnMessage([&](std::string_view text, std::string_view, kiln::LogType type) {
          if (type == kiln::LogType::Warning) warnings.emplace_back(text);
        });
    testing::RecordingScripts scripts;
    testing::RawPeer peer;
    SocketClientOptions options;
    options.clock = testing::FixedNow;
    NetManager net(scripts, options);
    net.SendConnect("127.0.0.1", peer.port());
    ASSERT_TRUE(peer.Accept());
    auto pumpUntil = [&](const std::function<bool()>& done) {
      for (int i = 0; i < 5000 && !done(); ++i) {
        net.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return done();
    };
    auto count = [&](std::string_view name) {
      return std::count_if(scripts.calls.begin(), scripts.calls.end(),
                           [&](const ScriptCall& c) { return c.name == name; });
    };
    ASSERT_TRUE(pumpUntil([&] { return count("Network.OnConnect") == 1; }));
    EXPECT_TRUE(warnings.empty()) << warnings.front();  // reads without a frame stop nothing
    peer.Send(ServerFrame(7, 0, FromText("x")));
    ASSERT_TRUE(pumpUntil([&] { return count("Network.OnSocket") == 1; }));
    if (debug) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_TRUE(warnings[0].starts_with("NetStream.OnRead耗时:40毫秒。")) << warnings[0];
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
}

}  // namespace
}  // namespace hearth
