#include "hearth/runtime/settings.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "kiln/core/json_parse.h"

namespace hearth {
namespace {

struct TextKey {
  std::string_view name;
  std::string Settings::*field;
  size_t exactLength;  // 0: any non-empty length
};

// Same keys and order as kSettingKeys, less socket.desIv; SettingsToJson writes them in this
// order.
constexpr TextKey kTextKeys[] = {
    {"endpoints.intranetDev", &Settings::intranetDev, 0},
    {"endpoints.intranetLog", &Settings::intranetLog, 0},
    {"endpoints.internetTest", &Settings::internetTest, 0},
    {"endpoints.releaseCentral", &Settings::releaseCentral, 0},
    {"endpoints.releaseContent", &Settings::releaseContent, 0},
    {"bugly.androidId", &Settings::buglyAndroidId, 0},
    {"bugly.iosId", &Settings::buglyIosId, 0},
    {"hash.key", &Settings::hashKey, 16},
    {"hash.salt", &Settings::hashSalt, 8},
    {"socket.crcPrefix", &Settings::socketCrcPrefix, 7},
    {"socket.desKey", &Settings::socketDesKey, 8},
};

struct NumberKey {
  std::string_view name;
  std::uint64_t Settings::*field;
  std::uint64_t min, max;
};

constexpr NumberKey kNumberKeys[] = {
    {"picture.maxWidth", &Settings::pictureMaxWidth, 1, 1 << 20},
    {"picture.maxHeight", &Settings::pictureMaxHeight, 1, 1 << 20},
    {"limits.listBytes", &Settings::listBytesLimit, 1024, std::uint64_t{1} << 40},
    {"limits.versionBytes", &Settings::versionBytesLimit, 64, std::uint64_t{1} << 30},
    {"limits.versionNumber", &Settings::versionNumberLimit, 1, 2147483647},
    {"limits.patchBytes", &Settings::patchBytesLimit, 1024, std::uint64_t{1} << 40},
    {"web.connectTimeoutMs", &Settings::connectTimeoutMs, 0, 86400000},
    {"web.stallTimeoutMs", &Settings::stallTimeoutMs, 0, 86400000},
    {"web.totalTimeoutMs", &Settings::totalTimeoutMs, 0, 86400000},
};

// The loop variable is unsigned, so a UTF-8 byte such as 0xC3 compares as 195 and fails the upper
// bound; control characters fail the lower one.
bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

std::optional<std::uint64_t> ParseIv(const rapidjson::Value& v) {
  if (v.IsUint64()) return v.GetUint64();
  if (!v.IsString()) return std::nullopt;
  std::string_view s(v.GetString(), v.GetStringLength());
  std::uint64_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars stops at the first character it cannot use, so end must reach the end of the text:
  // "12x" stops at x and is refused, as are "-1", an empty string and a value past 64 bits.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return out;
}

// An Ed25519 public key as text, or empty for none.
bool IsPublicKeyHex(std::string_view s) {
  if (s.empty()) return true;
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::optional<std::string> ApplySettingsJson(std::string_view json, Settings& base) {
  rapidjson::Document doc;
  if (auto e = kiln::ParseJson(json, doc))
    return "settings: not valid JSON at offset " + std::to_string(e->offset) + " (" + e->message +
           ")";
  if (!doc.IsObject()) return std::string("settings: not a JSON object");
  Settings next = base;
  for (auto& m : doc.GetObject()) {
    std::string_view name(m.name.GetString(), m.name.GetStringLength());
    if (name == "socket.desIv") {
      auto iv = ParseIv(m.value);
      if (!iv)
        return std::string("settings: socket.desIv must be a decimal unsigned 64-bit integer");
      next.socketDesIv = *iv;
      continue;
    }
    if (name == "web.caFile") {
      if (!m.value.IsString())
        return std::string("settings: web.caFile must be a string (a file path, or empty)");
      next.webCaFile.assign(m.value.GetString(), m.value.GetStringLength());
      continue;
    }
    if (name == "update.publicKey") {
      if (!m.value.IsString() || !IsPublicKeyHex({m.value.GetString(), m.value.GetStringLength()}))
        return std::string(
            "settings: update.publicKey must be empty or 64 lower-case hex characters");
      next.updatePublicKey.assign(m.value.GetString(), m.value.GetStringLength());
      continue;
    }
    const NumberKey* number = nullptr;
    for (auto& k : kNumberKeys)
      if (k.name == name) number = &k;
    if (number) {
      if (!m.value.IsUint64() || m.value.GetUint64() < number->min ||
          m.value.GetUint64() > number->max)
        return "settings: " + std::string(name) + " must be a whole number from " +
               std::to_string(number->min) + " to " + std::to_string(number->max);
      next.*(number->field) = m.value.GetUint64();
      continue;
    }
    const TextKey* key = nullptr;
    for (auto& k : kTextKeys)
      if (k.name == name) key = &k;
    if (!key) return "settings: unknown key " + std::string(name);
    if (!m.value.IsString()) return "settings: " + std::string(name) + " must be a string";
    std::string value(m.value.GetString(), m.value.GetStringLength());
    if (key->exactLength && (value.size() != key->exactLength || !IsAscii(value)))
      return "settings: " + std::string(name) + " must be " + std::to_string(key->exactLength) +
             " ASCII characters";
    next.*(key->field) = std::move(value);
  }
  base = std::move(next);
  return std::nullopt;
}

std::optional<std::string> ApplySettingsFile(const std::string& path, Settings& base) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "settings: cannot read " + path;
  std::stringstream text;
  text << in.rdbuf();
  auto error = ApplySettingsJson(text.str(), base);
  if (error) return *error + " (" + path + ")";
  return std::nullopt;
}

std::string SettingsToJson(const Settings& settings) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  for (auto& k : kTextKeys) {
    w.Key(k.name.data(), static_cast<rapidjson::SizeType>(k.name.size()));
    const std::string& v = settings.*(k.field);
    w.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
  }
  w.Key("socket.desIv");
  auto iv = std::to_string(settings.socketDesIv);
  w.String(iv.data(), static_cast<rapidjson::SizeType>(iv.size()));
  for (auto& k : kNumberKeys) {
    w.Key(k.name.data(), static_cast<rapidjson::SizeType>(k.name.size()));
    w.Uint64(settings.*(k.field));
  }
  w.Key("update.publicKey");
  w.String(settings.updatePublicKey.data(),
           static_cast<rapidjson::SizeType>(settings.updatePublicKey.size()));
  w.Key("web.caFile");
  w.String(settings.webCaFile.data(), static_cast<rapidjson::SizeType>(settings.webCaFile.size()));
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace hearth
