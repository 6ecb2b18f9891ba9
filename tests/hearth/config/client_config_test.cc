/*
 * Covers both halves of the client config exchange: building the request from an EnvConfig, and
 * applying the reply to it. Neither half touches the network, since the reply is passed in as an
 * error text and a body. enableHDR switches both halves between plain fields and a single wrapped
 * "signstr" field, and a reply can turn that switch on through is_ts. Log lines are collected by
 * the fixture and compared as well.
 */
#include "hearth/config/client_config.h"

#include <rapidjson/document.h>

#include "config_fixture.h"
#include "hearth/util/common_hash.h"

namespace hearth {
namespace {

using ClientConfigTest = ConfigTest;

// The version is the last form field, which is why back() finds it. An empty one is replaced in
// the request, while a set one is sent unchanged.
TEST_F(ClientConfigTest, PlainRequestHasThreeFieldsAndEmptyVersionIsSentAs150) {
  EnvConfig c;
  c.centerServerUrl = "http://central:4020";
  c.package = 12;
  auto r = BuildClientConfigRequest(c);
  EXPECT_EQ(r.url, "http://central:4020/connector/client");
  using Form = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(r.form, (Form{{"func", "baseClientConfig"}, {"package", "12"}, {"v", "1.5.0"}}));
  c.version = "2.3.4";
  EXPECT_EQ(BuildClientConfigRequest(c).form.back().second, "2.3.4");
}

TEST_F(ClientConfigTest, SwitchedOnRequestSendsOneWrappedField) {
  EnvConfig c;
  c.enableHDR = 1;
  c.package = 5;
  auto r = BuildClientConfigRequest(c);
  ASSERT_EQ(r.form.size(), 1u);
  EXPECT_EQ(r.form[0].first, "signstr");
  // GetCommonHash with true undoes the wrapping, showing that the same three fields travel inside
  // as JSON, the package as a string.
  EXPECT_EQ(GetCommonHash(r.form[0].second, true),
            R"({"func":"baseClientConfig","package":"5","v":"1.5.0"})");
}

TEST_F(ClientConfigTest, ReplyMembersAreCleanedAppliedAndLogged) {
  EnvConfig c;
  ApplyClientConfigReply(
      c, "",
      R"({"center_url":"http:\\/\\/c\"x","cdn_url":"http://cdn/","upload_url":7,"openBugly":0})",
      log);
  EXPECT_EQ(c.centerServerUrl, "http://cx");
  EXPECT_EQ(c.resServerUrl, "http://cdn/");
  EXPECT_EQ(c.uploadUrl, "7");
  EXPECT_FALSE(c.isOpenBugly);
  EXPECT_EQ(lines.back(), "I isOpenBugly: False");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "I center_url: http://cx"), lines.end());
}

// is_ts wins over openBugly: crash reporting ends up off although the same reply asks for it with
// 1.
TEST_F(ClientConfigTest, IsTsSwitchClearsCrashReportingAndIgnoresOpenBugly) {
  EnvConfig c;
  ApplyClientConfigReply(c, "", R"({"is_ts":1,"openBugly":1})", log);
  EXPECT_EQ(c.enableHDR, 1);
  EXPECT_FALSE(c.isOpenBugly);
}

TEST_F(ClientConfigTest, WrappedReplyIsUnwrappedWhenTheSwitchIsOn) {
  EnvConfig c;
  c.enableHDR = 1;
  std::string inner = R"({"cdn_url":"http://x/","is_ts":1})";
  // Wrapped with false, the counterpart of the true used for unwrapping. extraParam then holds the
  // unwrapped JSON, not the body as received.
  ApplyClientConfigReply(c, "", R"({"signstr":")" + GetCommonHash(inner, false) + R"("})", log);
  EXPECT_EQ(c.extraParam, inner);
  EXPECT_EQ(c.resServerUrl, "http://x/");
}

TEST_F(ClientConfigTest, FailuresAndUnusableRepliesLeaveTheRecordAsItWas) {
  // 600 KB of nesting, plain or wrapped, overflowed the parser's stack on every start.
  const std::string deep = std::string(300'000, '[') + std::string(300'000, ']');
  // Unwrapping yields a second text to parse, so the nesting limit has to hold there too; the
  // expected log line is the same as for the plain form.
  const std::string wrappedDeep = R"({"signstr":")" + GetCommonHash(deep, false) + R"("})";
  struct Case {
    std::string error;
    std::string body;
    std::string logged;
  } cases[] = {
      {"Cannot connect to destination host", "",
       "E Get Client Data Error!!!Cannot connect to destination host"},
      {"", "<html>",
       "E Get Client Data Error!!!reply is not JSON (Invalid value. (offset 0)): <html>"},
      {"", deep,
       "E Get Client Data Error!!!reply is not JSON (nesting too deep (offset 1000)): " + deep},
      {"", wrappedDeep,
       "E Get Client Data Error!!!reply is not JSON (nesting too deep (offset 1000)): " + deep},
      {"", R"({"cdn_url":"http://new/","is_ts":"yes"})",
       "E Get Client Data Error!!!is_ts is not an integer"},
      {"", R"({"openBugly":1.5})", "E Get Client Data Error!!!openBugly is not an integer"},
  };
  for (auto& k : cases) {
    lines.clear();
    EnvConfig c;
    c.resServerUrl = "http://old/";
    // With the switch on, bodies without signstr are still read as plain JSON, so one setting
    // serves all the cases.
    c.enableHDR = 1;
    ApplyClientConfigReply(c, k.error, k.body, log);
    const std::string head = k.body.substr(0, 40);
    // In the is_ts "yes" case cdn_url itself is valid, yet the old address stays: one bad member
    // keeps the whole reply from being applied.
    EXPECT_EQ(c.resServerUrl, "http://old/") << head;
    EXPECT_EQ(c.extraParam, "") << head;
    EXPECT_TRUE(c.isOpenBugly);
    ASSERT_FALSE(lines.empty());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, up to 600 KB each, on
    // failure.
    EXPECT_TRUE(lines.back() == k.logged) << lines.back().substr(0, 200);
  }
}

// An array is valid JSON, so its text is stored in extraParam, but members are taken only from a
// top-level object.
TEST_F(ClientConfigTest, ArrayReplyOnlyKeepsTheBody) {
  EnvConfig c;
  ApplyClientConfigReply(c, "", R"([{"cdn_url":"http://x/"}])", log);
  EXPECT_EQ(c.extraParam, R"([{"cdn_url":"http://x/"}])");
  EXPECT_EQ(c.resServerUrl, "");
}

}  // namespace
}  // namespace hearth
