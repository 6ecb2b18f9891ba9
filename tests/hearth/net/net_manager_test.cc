/*
 * Drives NetManager without a socket: events are put straight into its queue and Update() hands
 * them to a script host that records each call. The tests pin down the limit per frame, the
 * arguments scripts receive, what a throwing script leaves behind, and which thread runs the
 * calls. The queue is reached through static functions and outlives a single NetManager, while
 * Instance() follows the manager's lifetime.
 */
#include "hearth/net/net_manager.h"

#include <gtest/gtest.h>

#include "hearth/net/net_fixture.h"

namespace hearth {
namespace {

class NetManagerTest : public testing::NetTest {
 protected:
  static std::unique_ptr<MessageVo> Event(NetEventType type, std::int32_t id, std::int32_t error,
                                          std::optional<std::string> data = std::nullopt) {
    auto vo = std::make_unique<MessageVo>();
    vo->eventType = type;
    vo->msgID = id;
    vo->errorCode = error;
    // Without data the field stays unset, which scripts see as an absent argument rather than an
    // empty string.
    if (data) vo->data = std::vector<std::uint8_t>(data->begin(), data->end());
    return vo;
  }

  testing::RecordingScripts scripts;
};

TEST_F(NetManagerTest, DeliversAtMostThirtyEventsPerFrameInArrivalOrder) {
  NetManager net(scripts, ClientOptions());
  // With 45 events queued, the first Update() delivers 30, the second the remaining 15 and the
  // third none.
  for (int i = 0; i < 45; ++i) NetManager::AddEvent(Event(NetEventType::OnSocket, i, 0, "x"));
  net.Update();
  ASSERT_EQ(scripts.calls.size(), 30u);
  net.Update();
  ASSERT_EQ(scripts.calls.size(), 45u);
  for (int i = 0; i < 45; ++i) EXPECT_EQ(scripts.calls[i].msgID, i);
  net.Update();
  EXPECT_EQ(scripts.calls.size(), 45u);
}

TEST_F(NetManagerTest, EachEventKindCallsItsScriptFunctionWithThreeArguments) {
  NetManager net(scripts, ClientOptions());
  NetManager::AddEvent(Event(NetEventType::OnConnect, 0, 0));
  // The explicit length of 4 keeps the zero byte inside the string, so a body cut at the first
  // zero would be noticed.
  NetManager::AddEvent(Event(NetEventType::OnSocket, 1001, 7, std::string("b\0dy", 4)));
  NetManager::AddEvent(Event(NetEventType::OnDisconnect, 0, 2));
  net.Update();
  ASSERT_EQ(scripts.calls.size(), 3u);
  EXPECT_EQ(scripts.calls[0].name, "Network.OnConnect");
  EXPECT_EQ(scripts.calls[0].msgID, 0);
  EXPECT_FALSE(scripts.calls[0].data);
  EXPECT_EQ(scripts.calls[0].errorCode, 0);
  EXPECT_EQ(scripts.calls[1].name, "Network.OnSocket");
  EXPECT_EQ(scripts.calls[1].msgID, 1001);
  EXPECT_EQ(scripts.calls[1].data, std::string("b\0dy", 4));
  EXPECT_EQ(scripts.calls[1].errorCode, 7);
  EXPECT_EQ(scripts.calls[2].name, "Network.OnDisconnect");
  EXPECT_FALSE(scripts.calls[2].data);
  EXPECT_EQ(scripts.calls[2].errorCode, 2);
}

TEST_F(NetManagerTest, FailingScriptIsLoggedAndDeliveryGoesOn) {
  NetManager net(scripts, ClientOptions());
  scripts.failIds = {2, 4};
  for (int i = 1; i <= 5; ++i) NetManager::AddEvent(Event(NetEventType::OnSocket, i, 0, "p"));
  net.Update();
  // The recorder stores a call before it throws, so the two failing ids are counted too.
  ASSERT_EQ(scripts.calls.size(), 5u);
  EXPECT_EQ(errors,
            (std::vector<std::string>{"Message Analysis Error: 2\nattempt to index a nil value",
                                      "Message Analysis Error: 4\nattempt to index a nil value"}));
  // All five message objects are back in the pool, including those whose script threw; a failure
  // must not leak them.
  EXPECT_EQ(runtime.State<NetState>().pool.idle(), 5u);
}

TEST_F(NetManagerTest, InstanceIsPublishedAndTheQueueOutlivesThePump) {
  EXPECT_EQ(NetManager::Instance(), nullptr);
  {
    NetManager first(scripts, ClientOptions());
    EXPECT_EQ(NetManager::Instance(), &first);
    // No Update() follows, so this event is still queued when `first` is destroyed and must reach
    // the next manager.
    NetManager::AddEvent(Event(NetEventType::OnSocket, 9, 0, "kept"));
  }
  EXPECT_EQ(NetManager::Instance(), nullptr);
  NetManager second(scripts, ClientOptions());
  second.Update();
  ASSERT_EQ(scripts.calls.size(), 1u);
  EXPECT_EQ(scripts.calls[0].data, "kept");
}

TEST_F(NetManagerTest, EventsPostedFromAnotherThreadAreDeliveredOnTheUpdatingThread) {
  NetManager net(scripts, ClientOptions());
  // The queue is looked up on the test thread, and the poster touches nothing but this reference.
  NetEventQueue& queue = NetManager::events();
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) queue.Push(Event(NetEventType::OnSocket, i, 0));
  });
  // Joining first means that all 100 events are queued before delivery starts, so the number of
  // frames needed is fixed: three would deliver 90, the fourth brings the last 10.
  poster.join();
  for (int f = 0; f < 4; ++f) net.Update();
  ASSERT_EQ(scripts.calls.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(scripts.calls[i].msgID, i);
    EXPECT_EQ(scripts.calls[i].thread, std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace hearth
