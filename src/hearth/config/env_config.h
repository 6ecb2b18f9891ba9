#pragma once
// The client's configuration record. One instance is stored with the boot component and
// published as `EnvConfig::Instance()` for the whole process; it is never replaced, only its
// fields change. Sources override each other in this order: editor values, the built-in
// endpoint table (empty endpoints only), "sdkConfig.txt", the central server's reply.
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace hearth {

// Built-in server entries. The names are the record's own; glosses: intranet development,
// intranet release, internet test, internet release.
enum class ServerType : int { 内网 = 0, 内网正式 = 1, 外网测试 = 2, 外网正式 = 3 };

struct EnvConfig {
  bool checkVersion = false;
  bool loadResFromAssetBundle = false;
  bool loadLuaFromAssetBundle = false;
  bool enableVFS = false;
  bool loadAssetBundleFromCDN = false;
  bool initGameRes = false;
  std::string centerServerUrl;
  std::string resServerUrl;
  std::string uploadUrl;
  bool isDebug = true;
  std::string version;
  std::string channel = "nosdk";
  std::int32_t package = 0;
  std::string phoneModel;
  std::int32_t availMem = 0;
  std::string otherParam;
  std::string extraParam;
  std::int32_t enableHDR = 0;
  std::string buglyAndroidId;
  std::string buglyIosId;
  bool isOpenBugly = true;
  bool isWebGL = false;

  // "https://" on the iPhone player, "http://" elsewhere.
  static std::string httpFlag();
  // `resServerUrl` + the platform directory + "/".
  std::string cdnUrl() const;
  bool isNoSDK() const { return channel == "nosdk"; }
  // `version`, or "1.5.0" (the version the client reports) when it is empty: the name of the
  // per-version directory of the update path, so an empty value still has one of its own.
  std::string versionName() const { return version.empty() ? "1.5.0" : version; }

  // The published record, or null before the boot component has published one.
  static std::shared_ptr<EnvConfig> Instance();
  static void SetInstance(std::shared_ptr<EnvConfig> config);
};

// The endpoint table: central server (`isResServer` false) or content server; none for an
// unknown type. Host names come from the build settings.
std::optional<std::string> GetServerUrl(int netType, bool isResServer);
std::optional<std::string> GetUploadUrl(int netType);

// Fills the endpoints that are still empty from the table: the central server from
// `centerServerType`, the content server (plus "/") and the upload endpoint from `resServerType`.
void FillEmptyEndpoints(EnvConfig& config, ServerType centerServerType, ServerType resServerType);

}  // namespace hearth
