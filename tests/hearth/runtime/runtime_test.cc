#include "hearth/runtime/runtime.h"

#include <gtest/gtest.h>

#include "kiln/core/engine.h"

namespace hearth {
namespace {

struct Counter {
  int value = 0;
};

TEST(Runtime, EachRuntimeStartsFromFreshStateAndNestedOnesRestoreTheOuter) {
  kiln::Log log;
  Runtime outer(log);
  Runtime::Current().State<Counter>().value = 5;
  {
    Runtime inner(log);
    EXPECT_EQ(&Runtime::Current(), &inner);
    EXPECT_EQ(Runtime::Current().State<Counter>().value, 0);
  }
  EXPECT_EQ(&Runtime::Current(), &outer);
  EXPECT_EQ(outer.State<Counter>().value, 5);
}

TEST(Runtime, OnAnEngineUsesItsLog) {
  kiln::ManualClock clock;
  kiln::Engine engine({.clock = &clock, .logToStderr = false});
  Runtime rt(engine);
  EXPECT_EQ(rt.engine(), &engine);
  EXPECT_EQ(&rt.log(), &engine.log());
  kiln::Log log;
  EXPECT_EQ(Runtime(log).engine(), nullptr);
}

TEST(Settings, OverlayReplacesOnlyGivenKeysAndRejectsBadValuesWhole) {
  Settings s;
  auto defaults = s;
  EXPECT_FALSE(ApplySettingsJson(R"({"hash.salt":"saltsalt","socket.desIv":"42"})", s));
  EXPECT_EQ(s.hashSalt, "saltsalt");
  EXPECT_EQ(s.socketDesIv, 42u);
  EXPECT_EQ(s.hashKey, defaults.hashKey);

  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"hash.key":"short"})", "settings: hash.key must be 16 ASCII characters"},
      {R"({"socket.desKey":"abcdefgh", "nope":"x"})", "settings: unknown key nope"},
      {R"({"socket.desIv":"-1"})",
       "settings: socket.desIv must be a decimal unsigned 64-bit integer"},
      {R"([1])", "settings: not a JSON object"},
      {R"({"bugly.iosId":3})", "settings: bugly.iosId must be a string"},
  };
  for (auto& c : cases) {
    Settings t = s;
    auto error = ApplySettingsJson(c.json, t);
    ASSERT_TRUE(error) << c.json;
    EXPECT_EQ(*error, c.error);
    EXPECT_EQ(t.socketDesKey, s.socketDesKey) << "a rejected file changes nothing";
  }
}

TEST(Settings, JsonRoundTrips) {
  Settings s;
  s.intranetDev = "dev.example";
  s.socketDesIv = 18446744073709551615ULL;
  Settings back;
  back.intranetDev = "other";
  ASSERT_FALSE(ApplySettingsJson(SettingsToJson(s), back));
  EXPECT_EQ(back.intranetDev, "dev.example");
  EXPECT_EQ(back.socketDesIv, s.socketDesIv);
}

}  // namespace
}  // namespace hearth
