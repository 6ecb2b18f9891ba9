/*
 * Runs the caller through which native code reaches script functions, first alone and then as the
 * delivery end of the network message pump. Arguments cross as nil, integers or byte strings.
 * Names under Network are looked up as a path of globals and fail with an exception; other names
 * go to LumoManager::CallFunction, which logs a missing table. The pump catches such exceptions
 * message by message and logs them, so later messages still arrive.
 */
#include "hearth/script/lumo_script_caller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hearth/net/net_manager.h"
#include "hearth/script/script_fixture.h"

namespace hearth {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class LumoScriptCallerTest : public testing::ScriptTest {
 protected:
  void SetUp() override {
    Lua().DoString(R"(
      got = {}
      Network = {
        OnSocket = function(id, data, err) got[#got + 1] = id .. "|" .. tostring(data) .. "|" .. err end,
        Fail = function() error("bad message") end,
      }
    )",
                   "=net");
  }
  std::vector<std::string> Got() {
    std::vector<std::string> out;
    auto got = Lua().GetTable("got");
    for (std::int64_t i = 1; i <= got->Length(); ++i) out.push_back(got->Get(i).AsString());
    return out;
  }
  LumoScriptCaller caller;
};

TEST_F(LumoScriptCallerTest, ArgumentsCrossAsNilIntegersAndByteStrings) {
  const std::string body("a\0b", 3);
  const ScriptArg args[] = {std::int64_t{1001}, std::string_view(body), std::int64_t{7}};
  caller.CallFunction("Network.OnSocket", args);
  const ScriptArg none[] = {std::int64_t{0}, std::monostate{}, std::int64_t{2}};
  caller.CallFunction("Network.OnSocket", none);
  // The length 10 is given because the text holds a zero byte: "1001|" has 5 bytes, the body 3 and
  // "|7" has 2.
  EXPECT_THAT(Got(), ElementsAre(std::string("1001|a\0b|7", 10), "0|nil|2"));
}

TEST_F(LumoScriptCallerTest, FailuresThrowWithMessageAndTraceback) {
  try {
    caller.CallFunction("Network.Fail", {});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), StartsWith("net:5: bad message\nstack traceback:"));
  }
  EXPECT_THROW(caller.CallFunction("Network.OnNothing", {}), std::runtime_error);
  Lua().DoString("Network = nil");
  // A path of the global table: a missing Network table is a failure, not a module load.
  EXPECT_THROW(caller.CallFunction("Network.OnSocket", {}), std::runtime_error);
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(LumoScriptCallerTest, OtherNamesGoThroughCallFunction) {
  caller.CallFunction("Game.OnLowMemory", {});
  EXPECT_THAT(TakeErrors().back(), "获取table失败:Game");
}

TEST_F(LumoScriptCallerTest, PumpFailuresAreLoggedAndDeliveryGoesOn) {
  NetManager net(caller);
  auto event = [](std::int32_t id) {
    auto vo = std::make_unique<MessageVo>();
    vo->msgID = id;
    vo->data = std::vector<std::uint8_t>{'x'};
    return vo;
  };
  NetManager::AddEvent(event(1));
  // Event 1 was queued before this replacement but is delivered after it, since handlers run in
  // Update; it passes through ok like event 3.
  Lua().DoString(
      "local ok = Network.OnSocket Network.OnSocket = function(id, ...) if id == 2 then "
      "error('two') end ok(id, ...) end");
  NetManager::AddEvent(event(2));
  NetManager::AddEvent(event(3));
  net.Update();
  EXPECT_THAT(Got(), ElementsAre("1|x|0", "3|x|0"));
  auto errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], StartsWith("Message Analysis Error: 2\n"));
  EXPECT_THAT(errors[0], HasSubstr("two"));
  EXPECT_THAT(errors[0], HasSubstr("stack traceback:"));
}

}  // namespace
}  // namespace hearth
