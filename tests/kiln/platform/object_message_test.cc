/*
 * Sends messages by object name and method name, then checks who took them and what was logged
 * when nobody did. Receiver components compare the method with their own and record the text they
 * accept, while a log subscription gathers warnings, so an outcome shows up either in a receiver's
 * list or as a warning line.
 */
#include "kiln/platform/object_message.h"

#include <gmock/gmock.h>

#include "kiln/core/engine.h"

namespace kiln {
namespace {

using ::testing::ElementsAre;

class Receiver final : public Component, public MessageReceiver {
 public:
  explicit Receiver(std::string method) : method_(std::move(method)) {}
  bool ReceiveMessage(std::string_view method, std::string_view text) override {
    // Returning false marks the message as not taken, so a send that meets only refusals counts as
    // a miss; the "Missing" case relies on this.
    if (method != method_) return false;
    got.emplace_back(text);
    return true;
  }
  std::vector<std::string> got;

 private:
  std::string method_;
};

class Plain final : public Component {};

TEST(ObjectMessageTest, EveryComponentWithTheMethodTakesTheMessageAndAMissOnlyWarns) {
  ManualClock clock;
  Engine engine({.clock = &clock, .logToStderr = false});
  std::vector<std::string> warnings;
  auto sub = engine.log().OnMessage([&](std::string_view text, std::string_view, LogType type) {
    if (type == LogType::Warning) warnings.emplace_back(text);
  });
  GameObject* target = engine.CreateGameObject("GameManager");
  // Added ahead of the receivers and not a MessageReceiver, so delivery has to pass over it and go
  // on.
  target->AddComponent<Plain>();
  auto* a = target->AddComponent<Receiver>("OnMessage");
  auto* b = target->AddComponent<Receiver>("OnMessage");
  auto* c = target->AddComponent<Receiver>("Other");

  EXPECT_TRUE(SendObjectMessage(engine, "GameManager", "OnMessage", "hello"));
  EXPECT_THAT(a->got, ElementsAre("hello"));
  EXPECT_THAT(b->got, ElementsAre("hello"));
  EXPECT_TRUE(c->got.empty());
  EXPECT_TRUE(warnings.empty());

  EXPECT_FALSE(SendObjectMessage(engine, "GameManager", "Missing", "x"));
  EXPECT_FALSE(SendObjectMessage(engine, "Nobody", "OnMessage", "x"));
  target->SetActive(false);  // an inactive object is not found
  EXPECT_FALSE(SendObjectMessage(engine, "GameManager", "OnMessage", "x"));
  EXPECT_THAT(warnings, ElementsAre("SendMessage Missing to GameManager has no receiver!",
                                    "SendMessage OnMessage to Nobody has no receiver!",
                                    "SendMessage OnMessage to GameManager has no receiver!"));
}

}  // namespace
}  // namespace kiln
