#include "hearth-serve/game/reply_script.h"

#include <gtest/gtest.h>

namespace hearth::serve {
namespace {

TEST(ReplyScriptTest, ReadsRulesWithTheirDefaults) {
  ReplyScript script;
  ASSERT_FALSE(ReplyScript::Parse(R"({
      "unmatched": "ignore",
      "replies": [
        {"id": 1001, "send": [{"id": 2001, "error": 5, "text": "hi"}, {"hex": "00 ff"},
                              {"echo": true}, {"raw": "ffffffff"}]},
        {"id": 1002},
        {"id": -3, "send": [], "close": true}
      ]})",
                                  script));
  EXPECT_FALSE(script.echoUnmatched);
  ASSERT_EQ(script.rules.size(), 3u);
  const auto& send = script.rules.at(1001).send;
  ASSERT_EQ(send.size(), 4u);
  EXPECT_EQ(send[0].id, 2001);
  EXPECT_EQ(send[0].error, 5);
  EXPECT_EQ(send[0].bytes, (std::vector<std::uint8_t>{'h', 'i'}));
  // An entry without an id keeps it unset instead of getting 0, so it stays distinct from one that
  // names id 0.
  EXPECT_FALSE(send[1].id);
  EXPECT_EQ(send[1].error, 0);
  // Spaces between hex pairs are skipped: "00 ff" gives two bytes.
  EXPECT_EQ(send[1].bytes, (std::vector<std::uint8_t>{0x00, 0xff}));
  EXPECT_TRUE(send[2].echo);
  EXPECT_TRUE(send[3].raw);
  // A rule with nothing but an id is valid; it sends nothing and leaves the connection open.
  EXPECT_TRUE(script.rules.at(1002).send.empty());
  EXPECT_FALSE(script.rules.at(1002).close);
  EXPECT_TRUE(script.rules.at(-3).close);
}

TEST(ReplyScriptTest, RefusesMalformedScriptsWithAReason) {
  struct Case {
    std::string json;
    const char* error;
  };
  const Case cases[] = {
      {"[", "reply script: not valid JSON: line 1, column 2: Invalid value."},
      {R"({"replies": )" + std::string(600'000, '['),
       "reply script: not valid JSON: line 1, column 1012: nesting too deep"},
      {"[]", "reply script: not a JSON object"},
      {R"({"unmatched": "drop"})", "reply script: unmatched must be \"echo\" or \"ignore\""},
      {R"({"replies": [{"send": []}]})", "reply script: replies[0]: needs an integer id"},
      {R"({"replies": [{"id": 1}, {"id": 1}]})", "reply script: replies[1]: id 1 appears twice"},
      {R"({"replies": [{"id": 1, "send": [{"hex": "abc"}]}]})",
       "reply script: replies[0].send[0].hex: not an even run of hex digits"},
      {R"({"replies": [{"id": 1, "send": [{"text": "a", "hex": "00"}]}]})",
       "reply script: replies[0].send[0]: give at most one of text, hex, echo, raw"},
      {R"({"replies": [{"id": 1, "send": [{"error": 1.5}]}]})",
       "reply script: replies[0].send[0].error: must be a 32-bit integer"},
      {R"({"replies": [{"id": 1, "shut": true}]})", "reply script: replies[0]: unknown key shut"},
      {R"({"reply": []})", "reply script: unknown key reply"},
  };
  for (const Case& c : cases) {
    ReplyScript script;
    script.echoUnmatched = false;
    auto error = ReplyScript::Parse(c.json, script);
    ASSERT_TRUE(error) << c.json.substr(0, 40);
    EXPECT_EQ(*error, c.error);
    EXPECT_FALSE(script.echoUnmatched) << "left untouched";
  }
}

}  // namespace
}  // namespace hearth::serve
