/*
 * Builds the request for the client configuration and applies the server's answer to the EnvConfig
 * record. The enableHDR field decides the wire form in both directions: at 0 the fields travel
 * plainly, otherwise they are packed into one signstr member. A reply may change that field
 * through is_ts, which then shapes the next request. Applying goes from parsing, through
 * unwrapping where needed, to checking the integers, and only then writes to the record.
 */
#include "hearth/config/client_config.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>

#include "hearth/util/common_hash.h"
#include "kiln/core/json_parse.h"

namespace hearth {
namespace {

constexpr const char* kFailed = "Get Client Data Error!!!";

std::string VersionText(const EnvConfig& config) {
  return config.versionName();
}

// A member's value as text: strings as they are, anything else as its JSON text.
std::string AsText(const rapidjson::Value& v) {
  // Strings are copied by length, so an embedded zero character does not cut them short.
  if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  v.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Drops double quotes and turns an escaped slash into a plain one, so "a\/b" with its quotes
// becomes a/b. A backslash before any other character is kept.
std::string CleanUrl(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/') {
      out.push_back('/');
      ++i;
    } else if (text[i] != '"') {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Accepts only JSON integers that fit 32 bits; 1.0, "1" and true all give nullopt.
std::optional<int> AsInt(const rapidjson::Value& v) {
  if (v.IsInt()) return v.GetInt();
  return std::nullopt;
}

}  // namespace

ClientConfigRequest BuildClientConfigRequest(const EnvConfig& config) {
  ClientConfigRequest request;
  request.url = config.centerServerUrl + "/connector/client";
  const std::string package = std::to_string(config.package);
  const std::string version = VersionText(config);
  if (config.enableHDR == 0) {
    request.form = {{"func", "baseClientConfig"}, {"package", package}, {"v", version}};
    return request;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  // For package 3 and an empty version the text is
  // {"func":"baseClientConfig","package":"3","v":"1.5.0"}; the package is sent as a string here
  // too.
  w.StartObject();
  w.Key("func");
  w.String("baseClientConfig");
  w.Key("package");
  w.String(package.c_str(), static_cast<rapidjson::SizeType>(package.size()));
  w.Key("v");
  w.String(version.c_str(), static_cast<rapidjson::SizeType>(version.size()));
  w.EndObject();
  // The false flag wraps the text; ApplyClientConfigReply passes true to unwrap a reply.
  request.form = {
      {"signstr", GetCommonHash(std::string_view(buffer.GetString(), buffer.GetSize()), false)}};
  return request;
}

void ApplyClientConfigReply(EnvConfig& config, const std::string& error, const std::string& body,
                            kiln::Log& log) {
  if (!error.empty()) {
    log.Error(kFailed + error);
    return;
  }
  log.Info(body);
  // Stays the raw body unless a signstr member is unwrapped below, so a plain reply is still
  // accepted while the switch is on.
  std::string extra = body;
  rapidjson::Document outer;
  if (auto e = kiln::ParseJson(body, outer)) {
    log.Error(std::string(kFailed) + "reply is not JSON (" + e->Text() + "): " + body);
    return;
  }
  if (config.enableHDR == 1 && outer.IsObject() && outer.HasMember("signstr")) {
    try {
      extra = GetCommonHash(AsText(outer["signstr"]), true);
    } catch (const CommonHashError& e) {
      log.Error(std::string(kFailed) + "signstr cannot be unwrapped: " + e.what());
      return;
    }
    log.Info(extra);
  }
  rapidjson::Document reply;
  if (auto e = kiln::ParseJson(extra, reply)) {
    log.Error(std::string(kFailed) + "reply is not JSON (" + e->Text() + "): " + extra);
    return;
  }
  // Check everything before touching the record, so a bad reply leaves it as it was.
  std::optional<int> isTs, openBugly;
  if (reply.IsObject()) {
    // An absent member is fine and leaves the optional empty; only a present member of the wrong
    // type rejects the reply.
    if (reply.HasMember("is_ts") && !(isTs = AsInt(reply["is_ts"]))) {
      log.Error(std::string(kFailed) + "is_ts is not an integer");
      return;
    }
    if (reply.HasMember("openBugly") && !(openBugly = AsInt(reply["openBugly"]))) {
      log.Error(std::string(kFailed) + "openBugly is not an integer");
      return;
    }
  }
  // Stored even when the reply is valid JSON but not an object; in that case nothing else in the
  // record changes.
  config.extraParam = extra;
  if (!reply.IsObject()) return;

  struct UrlMember {
    const char* name;
    std::string EnvConfig::*field;
  };
  for (auto [name, field] : {UrlMember{"center_url", &EnvConfig::centerServerUrl},
                             UrlMember{"cdn_url", &EnvConfig::resServerUrl},
                             UrlMember{"upload_url", &EnvConfig::uploadUrl}}) {
    // A URL the reply does not name keeps its present value.
    if (!reply.HasMember(name)) continue;
    config.*field = CleanUrl(AsText(reply[name]));
    log.Info(std::string(name) + ": " + config.*field);
  }
  if (isTs) {
    config.enableHDR = *isTs;
    log.Info("is_ts: " + std::to_string(*isTs));
  }
  // Tests the switch after is_ts has been applied, so a reply with is_ts 1 and openBugly 1 ends
  // with isOpenBugly false.
  if (config.enableHDR != 0) {
    config.isOpenBugly = false;
  } else if (openBugly) {
    config.isOpenBugly = *openBugly == 1;
    log.Info(std::string("isOpenBugly: ") + (config.isOpenBugly ? "True" : "False"));
  }
}

}  // namespace hearth
