/*
 * Checks how a Runtime behaves as the current one and how Settings are read from JSON and written
 * back. Constructing a Runtime makes it what Runtime::Current() returns, and ending a nested one
 * brings the outer one back, so these tests depend on scopes and on the order of reset calls.
 * State<T>() gives each runtime its own T, which the tests write through one path and read through
 * another. The settings tests lay JSON over an existing Settings value, where a returned error
 * means that the value stayed as it was.
 */
#include "hearth/runtime/runtime.h"

#include <gtest/gtest.h>

#include "kiln/core/engine.h"

namespace hearth {
namespace {

// The default of 0 marks fresh state: a runtime that shared another's Counter would show the
// other's number instead.
struct Counter {
  int value = 0;
};

TEST(Runtime, EachRuntimeStartsFromFreshStateAndNestedOnesRestoreTheOuter) {
  kiln::Log log;
  Runtime outer(log);
  // Written through Current() and read back through outer further down, so both must reach the
  // same Counter.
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
  // Declared before the engine, which is given its address, so the clock is destroyed after it.
  kiln::ManualClock clock;
  kiln::Engine engine({.clock = &clock, .logToStderr = false});
  Runtime rt(engine);
  EXPECT_EQ(rt.engine(), &engine);
  EXPECT_EQ(&rt.log(), &engine.log());
  kiln::Log log;
  EXPECT_EQ(Runtime(log).engine(), nullptr);
}

// Reaches runtime state when it ends, as the system's components do.
class StateReader : public kiln::Component {
 public:
  // Must be set before the object ends, since OnDestroy writes through it without a null check.
  int* seen = nullptr;
  void OnDestroy() override { *seen = Runtime::Current().State<Counter>().value; }
};

// Either owner may go first: objects end while the state is whole, and a runtime outliving
// its engine forgets it.
TEST(Runtime, EngineAndRuntimeMayEndInEitherOrder) {
  for (bool runtimeFirst : {true, false}) {
    SCOPED_TRACE(runtimeFirst ? "runtime first" : "engine first");
    kiln::ManualClock clock;
    // Neither a fresh Counter (0) nor the value set below (7), so reading 7 proves that OnDestroy
    // ran and found this runtime's own state.
    int seen = -1;
    auto engine =
        std::make_unique<kiln::Engine>(kiln::EngineOptions{.clock = &clock, .logToStderr = false});
    auto rt = std::make_unique<Runtime>(*engine);
    rt->State<Counter>().value = 7;
    engine->CreateGameObject("reader")->AddComponent<StateReader>()->seen = &seen;
    // Ending the runtime shuts the engine down first, which destroys the reader while Counter
    // still exists. The Engine object itself lives on, so it can still be asked whether it is shut
    // down.
    if (runtimeFirst) {
      rt.reset();
      EXPECT_EQ(seen, 7);
      EXPECT_TRUE(engine->isShutDown());
      engine.reset();
    } else {
      // The reader calls Runtime::Current() during this reset, so rt must still be alive here;
      // afterwards rt must no longer hold a pointer to the engine.
      engine.reset();
      EXPECT_EQ(seen, 7);
      EXPECT_EQ(rt->engine(), nullptr);
      rt.reset();
    }
  }
}

TEST(Settings, OverlayReplacesOnlyGivenKeysAndRejectsBadValuesWhole) {
  Settings s;
  auto defaults = s;
  // The result is an optional error, so false means the overlay was accepted. The IV travels as
  // decimal text, not as a JSON number.
  EXPECT_FALSE(ApplySettingsJson(R"({"hash.salt":"saltsalt","socket.desIv":"42"})", s));
  EXPECT_EQ(s.hashSalt, "saltsalt");
  EXPECT_EQ(s.socketDesIv, 42u);
  EXPECT_EQ(s.hashKey, defaults.hashKey);
  // Zero is a valid stall timeout, while the limits in the table below start at 1 or higher.
  EXPECT_FALSE(ApplySettingsJson(R"({"limits.listBytes":4096,"web.stallTimeoutMs":0})", s));
  EXPECT_EQ(s.listBytesLimit, 4096u);
  EXPECT_EQ(s.stallTimeoutMs, 0u);
  EXPECT_EQ(s.versionNumberLimit, defaults.versionNumberLimit);

  // Offsets count from 0: in {"hash.key" "x"} the brace, the ten characters of the key and a space
  // come before the quote at 12. In the nested case, 12 characters and 999 brackets come before
  // offset 1011.
  struct Case {
    std::string json;
    const char* error;
  } cases[] = {
      {R"({"hash.key":"short"})", "settings: hash.key must be 16 ASCII characters"},
      {R"({"hash.key":)" + std::string(600'000, '['),
       "settings: not valid JSON at offset 1011 (nesting too deep)"},
      {R"({"hash.key" "x"})",
       "settings: not valid JSON at offset 12 (Missing a colon after a name of object member.)"},
      {R"({"socket.desKey":"abcdefgh", "nope":"x"})", "settings: unknown key nope"},
      {R"({"socket.desIv":"-1"})",
       "settings: socket.desIv must be a decimal unsigned 64-bit integer"},
      {R"([1])", "settings: not a JSON object"},
      {R"({"bugly.iosId":3})", "settings: bugly.iosId must be a string"},
      {R"({"picture.maxWidth":0})",
       "settings: picture.maxWidth must be a whole number from 1 to 1048576"},
      {R"({"picture.maxHeight":"4096"})",
       "settings: picture.maxHeight must be a whole number from 1 to 1048576"},
      {R"({"limits.listBytes":"4096"})",
       "settings: limits.listBytes must be a whole number from 1024 to 1099511627776"},
      {R"({"limits.versionNumber":0})",
       "settings: limits.versionNumber must be a whole number from 1 to 2147483647"},
      {R"({"web.totalTimeoutMs":-1})",
       "settings: web.totalTimeoutMs must be a whole number from 0 to 86400000"},
      // A key of the wrong length, in upper case, or not text would turn signing off or
      // match nothing.
      {R"({"update.publicKey":")" + std::string(63, 'a') + R"("})",
       "settings: update.publicKey must be empty or 64 lower-case hex characters"},
      {R"({"update.publicKey":")" + std::string(64, 'A') + R"("})",
       "settings: update.publicKey must be empty or 64 lower-case hex characters"},
      {R"({"update.publicKey":7})",
       "settings: update.publicKey must be empty or 64 lower-case hex characters"},
      {R"({"web.caFile":false})", "settings: web.caFile must be a string (a file path, or empty)"},
  };
  for (auto& c : cases) {
    Settings t = s;
    auto error = ApplySettingsJson(c.json, t);
    // Cut to 40 characters because the nested case is over 600,000 characters long.
    ASSERT_TRUE(error) << c.json.substr(0, 40);
    EXPECT_EQ(*error, c.error);
    // The row with a valid socket.desKey beside the unknown key nope is the one that tests this:
    // the good key must not be applied either.
    EXPECT_EQ(t.socketDesKey, s.socketDesKey) << "a rejected file changes nothing";
  }
}

TEST(Settings, JsonRoundTrips) {
  Settings s;
  s.intranetDev = "dev.example";
  // The largest 64-bit value. A double holds only 53 bits exactly, so a trip through a JSON number
  // read as a double would change it.
  s.socketDesIv = 18446744073709551615ULL;
  s.pictureMaxWidth = 4096;
  s.pictureMaxHeight = 16384;
  s.versionNumberLimit = 5000;
  s.updatePublicKey = std::string(32, '0') + std::string(32, 'f');
  s.webCaFile = "/etc/hearth/ca.pem";
  Settings back;
  // Starts different from the written value, so the match below shows that the overlay replaced
  // it.
  back.intranetDev = "other";
  ASSERT_FALSE(ApplySettingsJson(SettingsToJson(s), back));
  EXPECT_EQ(back.intranetDev, "dev.example");
  EXPECT_EQ(back.socketDesIv, s.socketDesIv);
  EXPECT_EQ(back.pictureMaxWidth, 4096u);
  EXPECT_EQ(back.pictureMaxHeight, 16384u);
  EXPECT_EQ(back.versionNumberLimit, 5000u);
  EXPECT_EQ(back.updatePublicKey, s.updatePublicKey);
  EXPECT_EQ(back.webCaFile, s.webCaFile);
}

}  // namespace
}  // namespace hearth
