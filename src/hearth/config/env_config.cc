/*
 * Keeps the current runtime's shared EnvConfig and derives server addresses from a numeric type
 * and the host names in the settings. FillEmptyEndpoints goes through the two table functions and
 * writes only fields that are still empty, so values set earlier win. A runtime must be current
 * for the table lookups and for the stored instance.
 */
#include "hearth/config/env_config.h"

#include "hearth/runtime/runtime.h"
#include "hearth/util/platform_utility.h"

namespace hearth {
namespace {

struct EnvConfigState {
  std::shared_ptr<EnvConfig> instance;
};

}  // namespace

std::string EnvConfig::httpFlag() {
  return PlatformUtility::IsIPhone() ? "https://" : "http://";
}

std::string EnvConfig::cdnUrl() const {
  // The slash before the platform directory has to be in resServerUrl already, as
  // FillEmptyEndpoints puts it there. Without a platform name only the final slash is added.
  return resServerUrl + PlatformUtility::PlatformName().value_or("") + "/";
}

std::shared_ptr<EnvConfig> EnvConfig::Instance() {
  return Runtime::Current().State<EnvConfigState>().instance;
}

void EnvConfig::SetInstance(std::shared_ptr<EnvConfig> config) {
  Runtime::Current().State<EnvConfigState>().instance = std::move(config);
}

std::optional<std::string> GetServerUrl(int netType, bool isResServer) {
  const Settings& s = Runtime::Current().settings();
  switch (netType) {
    case 0:
      return EnvConfig::httpFlag() + s.intranetDev + (isResServer ? ":3019/Res/develop" : ":4020");
    case 1:
      return EnvConfig::httpFlag() + s.intranetDev + (isResServer ? ":3019/Res/release" : ":4020");
    // Types 2 and 3 write their scheme out, so httpFlag does not affect them.
    case 2:
      return isResServer ? "https://" + s.internetTest + ":8080/res_test2"
                         : "http://" + s.internetTest;
    case 3:
      return isResServer ? "https://" + s.releaseContent + "/res2"
                         : "https://" + s.releaseCentral + ":9443";
    default:
      return std::nullopt;
  }
}

std::optional<std::string> GetUploadUrl(int netType) {
  // The range matches the types GetServerUrl knows; all four share one upload address.
  if (netType < 0 || netType > 3) return std::nullopt;
  return EnvConfig::httpFlag() + Runtime::Current().settings().intranetLog + ":4033";
}

void FillEmptyEndpoints(EnvConfig& config, ServerType centerServerType, ServerType resServerType) {
  if (config.centerServerUrl.empty())
    config.centerServerUrl = GetServerUrl(static_cast<int>(centerServerType), false).value_or("");
  if (config.resServerUrl.empty()) {
    // An unknown type leaves the endpoint empty rather than a bare "/".
    if (auto url = GetServerUrl(static_cast<int>(resServerType), true))
      config.resServerUrl = *url + "/";
  }
  if (config.uploadUrl.empty())
    config.uploadUrl = GetUploadUrl(static_cast<int>(resServerType)).value_or("");
}

}  // namespace hearth
