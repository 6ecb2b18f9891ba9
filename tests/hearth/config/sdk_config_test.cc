/*
 * Reads small sdkConfig.txt files into an EnvConfig and checks the fields, the log and the debug
 * callback. The cases show two stages: lines are first collected as keys and values, then the
 * known keys are applied in a fixed order that does not depend on the file's.
 */
#include "hearth/config/sdk_config.h"

#include "config_fixture.h"

namespace hearth {
namespace {

using SdkConfigTest = ConfigTest;

// The stage that fails decides what survives. A blank line stops the collecting, so even the
// channel=abc before it is lost. A bad number stops the applying: channel=x stays, but
// centerServerUrl, which comes after package, is not set. An empty value just ends the collecting
// without an error, so package=3 counts and uploadUrl does not.
TEST_F(SdkConfigTest, ReadingRulesOnSmallFiles) {
  struct Case {
    const char* name;
    const char* content;
    const char* channel;
    int package;
    const char* center;
    const char* upload;
    bool error;
  } cases[] = {
      {"all keys", "channel=abc\r\npackage=7\ncenterServerUrl=http://c\ruploadUrl=u\n", "abc", 7,
       "http://c", "u", false},
      {"blank line aborts everything", "channel=abc\n\npackage=7\n", "nosdk", 0, "", "", true},
      {"empty value ends the scan", "package=3\nchannel=\nuploadUrl=u\n", "nosdk", 3, "", "",
       false},
      {"two equals take the middle", "centerServerUrl=http://a=b\n", "nosdk", 0, "http://a", "",
       false},
      {"bad number stops at that key", "channel=x\npackage=seven\ncenterServerUrl=c\n", "x", 0, "",
       "", true},
      {"two signs are not a number", "channel=x\npackage=+-5\n", "x", 0, "", "", true},
      {"later line wins", "channel=a\nchannel=b\n", "b", 0, "", "", false},
      {"byte-order mark is not part of the key", "\xEF\xBB\xBFpackage= 12 \n", "nosdk", 12, "", "",
       false},
      {"keys are case-sensitive", "Channel=abc\n", "nosdk", 0, "", "", false},
  };
  for (auto& c : cases) {
    lines.clear();
    EnvConfig config;
    ReadSdkConfig(Write("sdkConfig.txt", c.content), config, log, [](bool) {});
    EXPECT_EQ(config.channel, c.channel) << c.name;
    EXPECT_EQ(config.package, c.package) << c.name;
    EXPECT_EQ(config.centerServerUrl, c.center) << c.name;
    EXPECT_EQ(config.uploadUrl, c.upload) << c.name;
    // Looking at the last line is enough, because an error ends the reading.
    bool sawError = !lines.empty() && lines.back().starts_with("E read sdkConfig.txt error:");
    EXPECT_EQ(sawError, c.error) << c.name;
  }
}

// The file lists channel last, yet it is logged first. The bad package is logged before its
// parsing fails, and nothing after it is applied, so the debug callback does not run.
TEST_F(SdkConfigTest, LogsEachKeyBeforeParsingItInTheFixedOrder) {
  auto path =
      Write("sdkConfig.txt",
            "otherParam=logo\nisDebug=FALSE\nuploadUrl=u\nresServerUrl=r\npackage=x\nchannel=c\n");
  EnvConfig config;
  std::vector<bool> debug;
  ReadSdkConfig(path, config, log, [&](bool b) { debug.push_back(b); });
  EXPECT_EQ(lines, (std::vector<std::string>{"I Channel: c", "I Package: x",
                                             "E read sdkConfig.txt error:" + path}));
  EXPECT_TRUE(debug.empty());

  lines.clear();
  ReadSdkConfig(Write("sdkConfig.txt", "isDebug=FALSE\notherParam=logo\n"), config, log,
                [&](bool b) { debug.push_back(b); });
  // otherParam is set without a log line of its own, and FALSE is accepted in capitals.
  EXPECT_EQ(lines, (std::vector<std::string>{"I IsDebug: FALSE"}));
  EXPECT_EQ(debug, std::vector<bool>{false});
  EXPECT_EQ(config.otherParam, "logo");
}

// A missing file differs from a bad one: no error is logged and the defaults stay.
TEST_F(SdkConfigTest, MissingFileDoesNothingSilently) {
  EnvConfig config;
  ReadSdkConfig((dir / "absent.txt").string(), config, log, [](bool) {});
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(config.channel, "nosdk");
}

}  // namespace
}  // namespace hearth
