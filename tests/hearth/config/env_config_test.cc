/*
 * Checks how a server type and the platform become endpoint URLs, how empty endpoints of a record
 * are filled, and what a record works out from its own fields. The hosts come from the runtime's
 * settings and the platform from one current value for the process, so an expected URL holds for
 * what was set just before it.
 */
#include "hearth/config/env_config.h"

#include "config_fixture.h"
#include "hearth/util/platform_utility.h"

namespace hearth {
namespace {

using EnvConfigTest = ConfigTest;

TEST_F(EnvConfigTest, EndpointTableUsesTheSettingsHostsAndThePlatformScheme) {
  auto& s = runtime.mutableSettings();
  s.intranetDev = "dev";
  s.intranetLog = "log";
  s.internetTest = "test";
  s.releaseCentral = "central";
  s.releaseContent = "content";
  PlatformUtility::SetCurrent(RuntimePlatform::Android);
  // The first argument is the number of the server type; the second asks for the content server
  // when true and the central server when false.
  EXPECT_EQ(GetServerUrl(0, false), "http://dev:4020");
  EXPECT_EQ(GetServerUrl(0, true), "http://dev:3019/Res/develop");
  EXPECT_EQ(GetServerUrl(1, true), "http://dev:3019/Res/release");
  EXPECT_EQ(GetServerUrl(2, false), "http://test");
  EXPECT_EQ(GetServerUrl(2, true), "https://test:8080/res_test2");
  EXPECT_EQ(GetServerUrl(3, false), "https://central:9443");
  EXPECT_EQ(GetServerUrl(3, true), "https://content/res2");
  // The types run from 0 to 3, and a number outside that range gives no URL.
  EXPECT_EQ(GetServerUrl(4, true), std::nullopt);
  EXPECT_EQ(GetUploadUrl(2), "http://log:4033");
  EXPECT_EQ(GetUploadUrl(-1), std::nullopt);
  PlatformUtility::SetCurrent(RuntimePlatform::IPhonePlayer);
  // On iOS the intranet host is reached by https, while the central server of type 2 keeps http on
  // both platforms.
  EXPECT_EQ(GetServerUrl(1, false), "https://dev:4020");
  EXPECT_EQ(GetServerUrl(2, false), "http://test");
}

TEST_F(EnvConfigTest, FillsOnlyEmptyEndpointsAndUploadFollowsTheContentServerType) {
  runtime.mutableSettings().intranetDev = "dev";
  runtime.mutableSettings().releaseContent = "content";
  EnvConfig c;
  c.centerServerUrl = "http://mine";
  FillEmptyEndpoints(c, ServerType::内网, ServerType::外网正式);
  EXPECT_EQ(c.centerServerUrl, "http://mine");
  // The filled URL ends in a slash that GetServerUrl does not give. cdnUrl() needs it, because it
  // puts the platform's directory straight behind.
  EXPECT_EQ(c.resServerUrl, "https://content/res2/");
  EXPECT_FALSE(c.uploadUrl.empty());
  EnvConfig unknown;
  // The value 9 matches no server type, so the endpoints stay empty.
  FillEmptyEndpoints(unknown, static_cast<ServerType>(9), static_cast<ServerType>(9));
  EXPECT_EQ(unknown.resServerUrl, "");
  EXPECT_EQ(unknown.centerServerUrl, "");
}

TEST_F(EnvConfigTest, DerivedPropertiesAndThePublishedInstance) {
  EnvConfig c;
  c.resServerUrl = "http://cdn/";
  PlatformUtility::SetCurrent(RuntimePlatform::OSXEditor);
  EXPECT_EQ(c.cdnUrl(), "http://cdn/iOS/");
  PlatformUtility::SetCurrent(RuntimePlatform::LinuxPlayer);
  // Linux has no directory name here, so nothing stands between the two slashes.
  EXPECT_EQ(c.cdnUrl(), "http://cdn//");
  EXPECT_TRUE(c.isNoSDK());
  c.channel = "NOSDK";
  // The comparison is case-sensitive: the default "nosdk" matches and "NOSDK" does not.
  EXPECT_FALSE(c.isNoSDK());
  EXPECT_EQ(EnvConfig::Instance(), nullptr);
  auto shared = std::make_shared<EnvConfig>();
  EnvConfig::SetInstance(shared);
  EXPECT_EQ(EnvConfig::Instance(), shared);
}

}  // namespace
}  // namespace hearth
