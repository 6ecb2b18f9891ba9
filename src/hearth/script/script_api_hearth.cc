/*
 * Publishes configuration, platform queries, object pooling, the script environment, utilities and
 * networking to Lua under the hearth namespace. RegisterHearthApi opens that namespace once and
 * passes it through one registrar per area. Some classes are empty tags whose class-level calls go
 * straight to C++ statics; others give scripts something with state, namely a config handle, a
 * pool or the network pump. Config handles share ownership, so a field changed through one is seen
 * through the others that point to the same config. Outgoing messages pass through the pump's
 * manager, while AddEvent lets a script hand in an event of its own.
 */
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "hearth/config/env_config.h"
#include "hearth/net/message_vo.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/net_pump.h"
#include "hearth/script/script_api.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/versions.h"
#include "hearth/util/common_hash.h"
#include "hearth/util/object_pool.h"
#include "hearth/util/platform_utility.h"
#include "hearth/util/utility.h"
#include "kiln/core/game_object.h"

namespace hearth {

// A default-made handle owns a brand-new EnvConfig, so EnvConfig() in a script gives a separate
// config that takes effect as the instance only once assigned to Instance. Copying a handle shares
// the config and does not duplicate it. The accessors dereference ptr unchecked, so a handle given
// to scripts must not hold null.
struct EnvConfigRef {
  std::shared_ptr<EnvConfig> ptr = std::make_shared<EnvConfig>();
};

namespace {

using kiln::lua::ClassBuilder;
using kiln::lua::Value;

// Empty classes whose members are all class-level; scripts may still create them.
struct PlatformUtilityTag {};
struct LumoManagerTag {};
struct UtilityTag {};

// Binds one data member as a read and write property, with M deduced from the member pointer. The
// getter returns a copy, so a script changes the config by assigning the property and not by
// altering a value it read earlier.
template <class M>
void EnvField(ClassBuilder<EnvConfigRef>& b, const char* name, M EnvConfig::*member) {
  // The member pointer is captured by value because both lambdas are kept after this function
  // returns.
  b.Property(
      name, [member](const EnvConfigRef& r) -> M { return (*r.ptr).*member; },
      [member](EnvConfigRef& r, M value) { (*r.ptr).*member = std::move(value); });
}

void RegisterEnvConfig(kiln::lua::Namespace& ns) {
  auto b = ns.Class<EnvConfigRef>("EnvConfig").Constructor();
  // Instance maps a missing config to nil in both directions: reading gives nil when none is set,
  // and assigning nil installs a null pointer. A non-nil read wraps the live config, so writing a
  // field through it changes the instance itself.
  b.StaticProperty(
      "Instance",
      []() -> std::optional<EnvConfigRef> {
        auto config = EnvConfig::Instance();
        if (!config) return std::nullopt;
        return EnvConfigRef{std::move(config)};
      },
      [](std::optional<EnvConfigRef> r) {
        EnvConfig::SetInstance(r ? std::move(r->ptr) : nullptr);
      });
  // The text is the name scripts use and is tied to the member only by this call, so renaming the
  // C++ field leaves scripts working as long as the text stays.
  EnvField(b, "checkVersion", &EnvConfig::checkVersion);
  EnvField(b, "loadResFromAssetBundle", &EnvConfig::loadResFromAssetBundle);
  EnvField(b, "loadLuaFromAssetBundle", &EnvConfig::loadLuaFromAssetBundle);
  EnvField(b, "enableVFS", &EnvConfig::enableVFS);
  EnvField(b, "loadAssetBundleFromCDN", &EnvConfig::loadAssetBundleFromCDN);
  EnvField(b, "centerServerUrl", &EnvConfig::centerServerUrl);
  EnvField(b, "resServerUrl", &EnvConfig::resServerUrl);
  EnvField(b, "uploadUrl", &EnvConfig::uploadUrl);
  EnvField(b, "isDebug", &EnvConfig::isDebug);
  EnvField(b, "version", &EnvConfig::version);
  EnvField(b, "channel", &EnvConfig::channel);
  EnvField(b, "package", &EnvConfig::package);
  EnvField(b, "phoneModel", &EnvConfig::phoneModel);
  EnvField(b, "availMem", &EnvConfig::availMem);
  EnvField(b, "otherParam", &EnvConfig::otherParam);
  EnvField(b, "extraParam", &EnvConfig::extraParam);
  EnvField(b, "buglyAndroidId", &EnvConfig::buglyAndroidId);
  EnvField(b, "buglyIosId", &EnvConfig::buglyIosId);
  EnvField(b, "isOpenBugly", &EnvConfig::isOpenBugly);
  EnvField(b, "isWebGL", &EnvConfig::isWebGL);
  // These last three are results of calls and not stored fields, so they have no setter. httpFlag
  // belongs to the class, while cdnUrl and isNoSDK answer for the config behind the handle they
  // are read from.
  b.StaticReadOnlyProperty("httpFlag", [] { return EnvConfig::httpFlag(); });
  b.ReadOnlyProperty("cdnUrl", [](const EnvConfigRef& r) { return r.ptr->cdnUrl(); });
  b.ReadOnlyProperty("isNoSDK", [](const EnvConfigRef& r) { return r.ptr->isNoSDK(); });
}

// Each property calls PlatformUtility when it is read; nothing is cached at registration.
void RegisterPlatformUtility(kiln::lua::Namespace& ns) {
  ns.Class<PlatformUtilityTag>("PlatformUtility")
      .Constructor()
      .StaticReadOnlyProperty("IsAndroid", [] { return PlatformUtility::IsAndroid(); })
      .StaticReadOnlyProperty("IsIPhone", [] { return PlatformUtility::IsIPhone(); })
      .StaticReadOnlyProperty("IsEditor", [] { return PlatformUtility::IsEditor(); })
      .StaticReadOnlyProperty("IsWindows", [] { return PlatformUtility::IsWindows(); })
      .StaticReadOnlyProperty("PlatformName", [] { return PlatformUtility::PlatformName(); });
}

// Script values of whatever kind are wrapped in the one type LuaPooledValue. The class-level calls
// use that type as their key, so a table and a string pushed by different scripts are not kept
// apart there. PushObj and PopObj work on the pool the script created.
void RegisterObjectPool(kiln::lua::Namespace& ns) {
  ns.Class<ObjectPool>("ObjectPool")
      .Constructor()
      .Method("PushObj",
              [](ObjectPool& pool, Value value) {
                // Nil is dropped without an error, so a pool never stores a wrapper around
                // nothing.
                if (!value.IsNil())
                  pool.PushObj(std::make_unique<LuaPooledValue>(std::move(value)));
              })
      .Method("PopObj",
              [](ObjectPool& pool) -> Value {
                // The value is moved out of its wrapper, which is then destroyed. If Take yields
                // no LuaPooledValue, the script gets a default Value instead of an error.
                PooledObject obj = pool.PopObj();
                if (auto v = obj.Take<LuaPooledValue>()) return std::move(v->value);
                return {};
              })
      .Method("Clear", [](ObjectPool& pool) { pool.Clear(); })
      .StaticMethod("Push",
                    [](Value value) {
                      // The same nil rule as PushObj, applied to the class-level pool.
                      if (!value.IsNil())
                        ObjectPool::Push(std::make_unique<LuaPooledValue>(std::move(value)));
                    })
      .StaticMethod("Pop",
                    []() -> Value { return std::move(ObjectPool::Pop<LuaPooledValue>()->value); })
      .StaticMethod("Remove", [] { ObjectPool::Remove<LuaPooledValue>(); });
}

void RegisterLumoManager(kiln::lua::Namespace& ns) {
  ns.Class<LumoManagerTag>("LumoManager")
      .Constructor()
      .StaticMethod("SetGc", [](int pause, int stepmul) { LumoManager::SetGc(pause, stepmul); })
      .StaticMethod("LoadFile", [](const std::string& file) { return LumoManager::LoadFile(file); })
      .StaticReadOnlyProperty("luaEnv", []() -> std::optional<LuaEnvHandle> {
        // The handle is built without arguments, so this test is what ties it to the environment:
        // scripts read nil until luaEnv() is set and can use that as a check.
        if (!LumoManager::luaEnv()) return std::nullopt;
        return LuaEnvHandle{};
      });
}

void RegisterUtility(kiln::lua::Namespace& ns) {
  // The hash functions take string views, which borrow the script's text for the length of the
  // call instead of copying it.
  ns.Class<UtilityTag>("Utility")
      .StaticMethod("GetDisplaySize",
                    [](std::int64_t size) { return Utility::GetDisplaySize(size); })
      .StaticMethod("GetDisplaySpeed", [](float speed) { return Utility::GetDisplaySpeed(speed); })
      .StaticMethod("ResizeWindow", [] { return Utility::ResizeWindow(); })
      .StaticMethod("GetGameObjectPath",
                    [](const kiln::GameObject* go) { return Utility::GetGameObjectPath(go); })
      .StaticMethod("GetCommonHash", [](std::string_view input,
                                        bool isDecode) { return GetCommonHash(input, isDecode); })
      .StaticMethod("GetMD5Hash",
                    [](std::string_view input) { return resfw::HashUtility::GetMD5Hash(input); })
      .StaticMethod("GetFileBinary",
                    [](const std::string& path, std::int64_t size) -> std::optional<std::string> {
                      // A missing result becomes nil, which keeps a failed read apart from an
                      // empty one: no bytes at all still gives the script an empty string.
                      auto bytes = Utility::GetFileBinary(path, size);
                      if (!bytes) return std::nullopt;
                      // Built from the whole range and not from a C string, so zero bytes inside
                      // the file do not cut it short; Lua strings can hold them.
                      return std::string(bytes->begin(), bytes->end());
                    })
      .StaticMethod("SetSaveDownloadParam", [](std::int32_t len, std::int32_t num) {
        // Bound by reference so that the two writes land in the shared state and not in a copy.
        // Both numbers are replaced together and stored as given.
        auto& versions = resfw::Versions::state();
        versions.downloaded.saveDownloadLen = len;
        versions.downloaded.saveDownloadNum = num;
      });
}

void RegisterNetManager(kiln::lua::Namespace& ns) {
  // Scripts refer to the enumerators by these names, so a new C++ enumerator stays unknown to them
  // until it is added to the list.
  ns.Enum<NetEventType>("NetEventType", {{"OnConnect", NetEventType::OnConnect},
                                         {"OnDisconnect", NetEventType::OnDisconnect},
                                         {"OnSocket", NetEventType::OnSocket}});
  ns.Enum<ENetError>("ENetError", {{"ClientClose", ENetError::ClientClose},
                                   {"ConnectFail", ENetError::ConnectFail},
                                   {"ReceiveFail", ENetError::ReceiveFail},
                                   {"SendFail", ENetError::SendFail},
                                   {"Abort", ENetError::Abort},
                                   {"TimeOut", ENetError::TimeOut}});
  // The pump is one component of the manager object: NetManager() answers it, as Instance
  // does, adding it there first when there is none (as the client's manager registry does).
  ns.Class<NetPump>("NetManager")
      .Constructor([]() -> NetPump* {
        // Returns early when a pump is already current, so repeated NetManager() calls give the
        // same one and need no manager object.
        if (NetPump* pump = NetPump::Instance()) return pump;
        kiln::GameObject* manager = LumoManager::ManagerObject();
        if (!manager) throw std::runtime_error("NetManager needs a running engine");
        // Instance() can be null although the object already has a pump; this look keeps a second
        // one from being added.
        if (NetPump* pump = manager->GetComponent<NetPump>()) return pump;
        return manager->AddComponent<NetPump>();
      })
      .Method("SendConnect", [](NetPump& p, const std::string& ip,
                                std::int32_t port) { p.manager().SendConnect(ip, port); })
      .Method("Disconnect", [](NetPump& p) { p.manager().Disconnect(); })
      .Method("Reconnect", [](NetPump& p) { p.manager().Reconnect(); })
      .Method("SendMessage",
              [](NetPump& p, std::int32_t msgID, std::optional<std::string_view> data) {
                // No data and empty data stay distinct: SendMessage(7) passes nullopt, while
                // SendMessage(7, "") passes a span of length 0.
                if (!data) return p.manager().SendMessage(msgID, std::nullopt);
                // Only the pointer type changes here; nothing is copied. The span refers to the
                // script's string and is good for this call, so code that keeps the bytes longer
                // has to copy them.
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(data->data());
                p.manager().SendMessage(msgID, std::span<const std::uint8_t>(bytes, data->size()));
              })
      .StaticMethod("AddEvent",
                    [](NetEventType type, std::int32_t msgID, std::optional<std::string_view> data,
                       std::optional<std::int32_t> errorCode) {
                      // The event owns everything it carries, since its ownership passes to
                      // NetManager and it may outlive the script's arguments.
                      auto vo = std::make_unique<MessageVo>();
                      vo->eventType = type;
                      vo->msgID = msgID;
                      // An omitted error code is recorded as 0.
                      vo->errorCode = errorCode.value_or(0);
                      // Copies the bytes, unlike SendMessage. The member is filled only when the
                      // script gave data, so an empty string yields present but empty data, and
                      // nil leaves it untouched.
                      if (data) vo->data.emplace(data->begin(), data->end());
                      NetManager::AddEvent(std::move(vo));
                    })
      .StaticReadOnlyProperty("Instance", [] { return NetPump::Instance(); });
}

}  // namespace

// Scripts can use these classes only after this has run on their state. The registrars do not
// depend on one another's results, so a new one can be added at any place in the list.
void RegisterHearthApi(kiln::lua::State& lua) {
  auto ns = lua.Namespace("hearth");
  RegisterEnvConfig(ns);
  RegisterPlatformUtility(ns);
  RegisterObjectPool(ns);
  RegisterLumoManager(ns);
  RegisterUtility(ns);
  RegisterNetManager(ns);
}

}  // namespace hearth
