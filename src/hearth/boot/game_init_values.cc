/*
 * Binds each settable name to a member through one table of member pointers, so text input and
 * scene JSON follow the same names and types. Text sets one field at a time; a scene file is
 * parsed, searched for the boot component, and its members are applied to a copy that replaces the
 * caller's values only after the last one was accepted. Errors travel back as text, and an empty
 * optional means success.
 */
#include "hearth/boot/game_init_values.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <variant>

#include "hearth/config/lenient_parse.h"
#include "kiln/core/json_parse.h"

namespace hearth {
namespace {

using Member = std::variant<bool EnvConfig::*, std::int32_t EnvConfig::*, std::string EnvConfig::*,
                            ServerType GameInitValues::*>;

// The alternative held by `member` selects the accepted value type. Server types are members of
// GameInitValues itself while the other three kinds belong to its `config`, so the setters
// dereference them on different objects. A new kind of field needs a branch in both setters.
struct Field {
  const char* name;
  Member member;
};

// The table is built on the first call and is const from then on, which keeps the Field pointers
// handed out by FindField valid.
const std::vector<Field>& Fields() {
  static const std::vector<Field> fields = {
      {"centerServerType", &GameInitValues::centerServerType},
      {"resServerType", &GameInitValues::resServerType},
      {"checkVersion", &EnvConfig::checkVersion},
      {"loadResFromAssetBundle", &EnvConfig::loadResFromAssetBundle},
      {"loadLuaFromAssetBundle", &EnvConfig::loadLuaFromAssetBundle},
      {"enableVFS", &EnvConfig::enableVFS},
      {"loadAssetBundleFromCDN", &EnvConfig::loadAssetBundleFromCDN},
      {"initGameRes", &EnvConfig::initGameRes},
      {"centerServerUrl", &EnvConfig::centerServerUrl},
      {"resServerUrl", &EnvConfig::resServerUrl},
      {"uploadUrl", &EnvConfig::uploadUrl},
      {"isDebug", &EnvConfig::isDebug},
      {"version", &EnvConfig::version},
      {"channel", &EnvConfig::channel},
      {"package", &EnvConfig::package},
      {"phoneModel", &EnvConfig::phoneModel},
      {"availMem", &EnvConfig::availMem},
      {"otherParam", &EnvConfig::otherParam},
      {"extraParam", &EnvConfig::extraParam},
      {"enableHDR", &EnvConfig::enableHDR},
      {"buglyAndroidId", &EnvConfig::buglyAndroidId},
      {"buglyIosId", &EnvConfig::buglyIosId},
      {"isOpenBugly", &EnvConfig::isOpenBugly},
      {"isWebGL", &EnvConfig::isWebGL},
  };
  return fields;
}

// The match is exact, including case; an unknown name gives null and the callers turn that into an
// error text.
const Field* FindField(std::string_view name) {
  for (const Field& f : Fields())
    if (name == f.name) return &f;
  return nullptr;
}

// Names are tried before numbers, so "外网测试" gives that enumerator and "7" gives the enum value 7
// even though no name stands for it. Text that is neither gives nothing.
std::optional<ServerType> ParseServerType(std::string_view text) {
  static constexpr std::pair<std::string_view, ServerType> kNames[] = {
      {"内网", ServerType::内网},
      {"内网正式", ServerType::内网正式},
      {"外网测试", ServerType::外网测试},
      {"外网正式", ServerType::外网正式}};
  for (auto [name, type] : kNames)
    if (text == name) return type;
  // Any number is kept: an unknown type simply has no built-in endpoint.
  if (auto n = ParseInt32Lenient(text)) return static_cast<ServerType>(*n);
  return std::nullopt;
}

// For example, Bad("resServerType", "expects a server type name or number") gives "field
// resServerType: expects a server type name or number".
std::string Bad(std::string_view name, std::string_view what) {
  return "field " + std::string(name) + ": " + std::string(what);
}

// Sets a field from a JSON value of the matching type.
std::optional<std::string> SetFromJson(GameInitValues& values, std::string_view name,
                                       const rapidjson::Value& v) {
  // Each branch checks the JSON type before it writes, so a refused value leaves the field as it
  // was.
  const Field* f = FindField(name);
  if (!f) return "unknown field " + std::string(name);
  if (auto* b = std::get_if<bool EnvConfig::*>(&f->member)) {
    if (!v.IsBool()) return Bad(name, "expects true or false");
    values.config.*(*b) = v.GetBool();
  } else if (auto* i = std::get_if<std::int32_t EnvConfig::*>(&f->member)) {
    // IsInt holds only for whole numbers that fit 32 bits: 3.0 is stored as a double and refused,
    // and 2147483648 is out of range.
    if (!v.IsInt()) return Bad(name, "expects a 32-bit integer");
    values.config.*(*i) = v.GetInt();
  } else if (auto* s = std::get_if<std::string EnvConfig::*>(&f->member)) {
    if (!v.IsString()) return Bad(name, "expects a string");
    // The explicit length keeps text after an embedded NUL, which a plain C string conversion
    // would cut off.
    values.config.*(*s) = std::string(v.GetString(), v.GetStringLength());
  } else {
    // The three other alternatives were ruled out above, so this std::get cannot throw.
    auto t = std::get<ServerType GameInitValues::*>(f->member);
    std::optional<ServerType> type;
    // A JSON value is either a number or a string, so at most one of these two lines applies;
    // true, null or 1.5 leave `type` empty and are refused below.
    if (v.IsInt()) type = static_cast<ServerType>(v.GetInt());
    if (v.IsString()) type = ParseServerType(std::string_view(v.GetString(), v.GetStringLength()));
    if (!type) return Bad(name, "expects a server type name or number");
    values.*t = *type;
  }
  return std::nullopt;
}

// Depth first through "objects" and their "children".
const rapidjson::Value* FindBoot(const rapidjson::Value& objects, const rapidjson::Value** owner) {
  // The recursion passes "children" without checking its type; anything but an array simply holds
  // no match.
  if (!objects.IsArray()) return nullptr;
  for (const auto& o : objects.GetArray()) {
    if (!o.IsObject()) continue;
    // An object's own components are looked at before its children, so a parent's GameInit is
    // found ahead of one further down.
    if (auto c = o.FindMember("components"); c != o.MemberEnd() && c->value.IsArray())
      for (const auto& comp : c->value.GetArray())
        if (comp.IsObject() && comp.HasMember("type") && comp["type"].IsString() &&
            std::string_view(comp["type"].GetString()) == "GameInit") {
          *owner = &o;
          // The search ends at the first match; a second GameInit in the scene is not read. Both
          // pointers refer into the parsed document and are valid only as long as it is.
          return &comp;
        }
    if (auto ch = o.FindMember("children"); ch != o.MemberEnd())
      if (auto* found = FindBoot(ch->value, owner)) return found;
  }
  return nullptr;
}

}  // namespace

const std::vector<std::string>& GameInitFieldNames() {
  // The names are copied once, in table order, and the returned reference stays good until the
  // program ends.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const Field& f : Fields()) out.emplace_back(f.name);
    return out;
  }();
  return names;
}

// Text counterpart of SetFromJson: the value is parsed first and stored only on success, so an
// error changes nothing.
std::optional<std::string> SetGameInitField(GameInitValues& values, std::string_view name,
                                            std::string_view text) {
  const Field* f = FindField(name);
  if (!f) return "unknown field " + std::string(name);
  if (auto* b = std::get_if<bool EnvConfig::*>(&f->member)) {
    auto v = ParseBoolLenient(text);
    if (!v) return Bad(name, "expects true or false, not \"" + std::string(text) + "\"");
    values.config.*(*b) = *v;
  } else if (auto* i = std::get_if<std::int32_t EnvConfig::*>(&f->member)) {
    auto v = ParseInt32Lenient(text);
    if (!v) return Bad(name, "expects a 32-bit integer, not \"" + std::string(text) + "\"");
    values.config.*(*i) = *v;
  } else if (auto* s = std::get_if<std::string EnvConfig::*>(&f->member)) {
    // Any text is accepted here, the empty one included, so this branch has no error.
    values.config.*(*s) = std::string(text);
  } else {
    auto type = ParseServerType(text);
    if (!type) return Bad(name, "expects a server type name or number");
    values.*std::get<ServerType GameInitValues::*>(f->member) = *type;
  }
  return std::nullopt;
}

std::optional<std::string> ApplyStartScene(std::string_view json, GameInitValues& values,
                                           std::optional<std::string>& bootObject) {
  // `boot` and `owner` below point into this document, so it must outlive their last use.
  rapidjson::Document doc;
  if (auto e = kiln::ParseJson(json, doc)) return "not valid JSON: " + e->Located();
  if (!doc.IsObject()) return std::string("not a JSON object");
  auto objects = doc.FindMember("objects");
  if (objects == doc.MemberEnd() || !objects->value.IsArray())
    return std::string("no \"objects\" array");
  const rapidjson::Value* owner = nullptr;
  const rapidjson::Value* boot = FindBoot(objects->value, &owner);
  // A scene without the component counts as success; `values` and `bootObject` stay untouched, and
  // that is how the caller can tell.
  if (!boot) return std::nullopt;
  // Work goes on in a copy: if the fifth field is wrong, the four before it must not show in the
  // caller's values.
  GameInitValues next = values;
  // Members are applied in document order, so when a key occurs twice the later value wins.
  for (const auto& m : boot->GetObject()) {
    std::string_view key(m.name.GetString(), m.name.GetStringLength());
    if (key == "type") continue;
    if (key == "EnvConfig") {
      if (!m.value.IsObject()) return std::string("GameInit.EnvConfig is not an object");
      for (const auto& e : m.value.GetObject()) {
        std::string_view field(e.name.GetString(), e.name.GetStringLength());
        // The table also knows the two server types, so SetFromJson would accept them here; this
        // test keeps them at component level only.
        if (field == "centerServerType" || field == "resServerType")
          return "unknown field EnvConfig." + std::string(field);
        if (auto error = SetFromJson(next, field, e.value)) return "GameInit.EnvConfig: " + *error;
      }
    } else if (key == "centerServerType" || key == "resServerType") {
      // Only the two server types reach the table from this level. A record field written beside
      // them, such as "version", ends in the branch below with "GameInit: unknown field version".
      if (auto error = SetFromJson(next, key, m.value)) return "GameInit: " + *error;
    } else {
      return "GameInit: unknown field " + std::string(key);
    }
  }
  values = std::move(next);
  std::string name = "GameInit";
  // `owner` was set together with `boot`, so it is not null here. An object without a text name is
  // reported as "GameInit".
  if (auto n = owner->FindMember("name"); n != owner->MemberEnd() && n->value.IsString())
    name = n->value.GetString();
  bootObject = std::move(name);
  return std::nullopt;
}

}  // namespace hearth
