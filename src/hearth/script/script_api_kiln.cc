#include <stdexcept>
#include <string>
#include <string_view>

#include "hearth/runtime/runtime.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/script_api.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

kiln::Engine& CurrentEngine() {
  kiln::Engine* engine = Runtime::Current().engine();
  if (!engine) throw std::runtime_error("no engine is running");
  return *engine;
}

kiln::lua::State& Machine() {
  kiln::lua::State* lua = LumoManager::luaEnv();
  if (!lua) throw std::runtime_error("the Lua machine is not started");
  return *lua;
}

struct TimeTag {};
struct ApplicationTag {};
struct PrefsTag {};

void RegisterObjects(kiln::lua::Namespace& ns) {
  ns.Class<kiln::GameObject>("GameObject")
      .Constructor([] { return CurrentEngine().CreateGameObject(); })
      .Property(
          "name", [](const kiln::GameObject& g) { return g.name(); },
          [](kiln::GameObject& g, std::string name) { g.SetName(std::move(name)); })
      .Property(
          "tag", [](const kiln::GameObject& g) { return g.tag(); },
          [](kiln::GameObject& g, std::string tag) { g.SetTag(std::move(tag)); })
      .Property(
          "layer", [](const kiln::GameObject& g) { return g.layer(); },
          [](kiln::GameObject& g, int layer) { g.SetLayer(layer); })
      .ReadOnlyProperty("activeSelf", [](const kiln::GameObject& g) { return g.activeSelf(); })
      .ReadOnlyProperty("activeInHierarchy",
                        [](const kiln::GameObject& g) { return g.activeInHierarchy(); })
      .ReadOnlyProperty("transform", [](const kiln::GameObject& g) { return g.transform(); })
      .Method("SetActive", [](kiln::GameObject& g, bool on) { g.SetActive(on); })
      .StaticMethod("Find", [](std::string_view name) { return CurrentEngine().Find(name); })
      .StaticMethod("Destroy",
                    [](kiln::GameObject* g) {
                      if (g) CurrentEngine().Destroy(g);
                    })
      .StaticMethod("DontDestroyOnLoad", [](kiln::GameObject* g) {
        if (g) CurrentEngine().DontDestroyOnLoad(g);
      });

  ns.Class<kiln::Component>("Component")
      .ReadOnlyProperty("gameObject", [](const kiln::Component& c) { return c.gameObject(); })
      .ReadOnlyProperty("transform", [](const kiln::Component& c) { return c.transform(); })
      .ReadOnlyProperty("name", [](const kiln::Component& c) { return c.name(); })
      .Property(
          "enabled", [](const kiln::Component& c) { return c.enabled(); },
          [](kiln::Component& c, bool on) { c.SetEnabled(on); });

  ns.Class<kiln::Transform>("Transform")
      .Base<kiln::Component>()
      .ReadOnlyProperty("parent", [](const kiln::Transform& t) { return t.parent(); })
      .ReadOnlyProperty("childCount", [](const kiln::Transform& t) { return t.childCount(); })
      .Method("GetChild",
              [](const kiln::Transform& t, int index) -> kiln::Transform* {
                if (index < 0 || index >= t.childCount())
                  throw std::out_of_range("child index out of range");
                return t.GetChild(index);
              })
      .Method("Find", [](const kiln::Transform& t, std::string_view path) { return t.Find(path); })
      .Method("SetParent", [](kiln::Transform& t, kiln::Transform* parent,
                              std::optional<bool> worldPositionStays) {
        t.SetParent(parent, worldPositionStays.value_or(true));
      });
}

void RegisterTime(kiln::lua::Namespace& ns) {
  ns.Class<TimeTag>("Time")
      .StaticReadOnlyProperty("deltaTime", [] { return CurrentEngine().time().deltaTime(); })
      .StaticReadOnlyProperty("unscaledDeltaTime",
                              [] { return CurrentEngine().time().unscaledDeltaTime(); })
      .StaticReadOnlyProperty("time", [] { return CurrentEngine().time().time(); })
      .StaticReadOnlyProperty("unscaledTime", [] { return CurrentEngine().time().unscaledTime(); })
      .StaticReadOnlyProperty("realtimeSinceStartup",
                              [] { return CurrentEngine().time().realtimeSinceStartup(); })
      .StaticReadOnlyProperty("frameCount", [] { return CurrentEngine().time().frameCount(); })
      .StaticReadOnlyProperty("fixedDeltaTime",
                              [] { return CurrentEngine().time().fixedDeltaTime(); })
      .StaticProperty(
          "timeScale", [] { return CurrentEngine().time().timeScale(); },
          [](float scale) { CurrentEngine().time().SetTimeScale(scale); });
}

void RegisterApplication(kiln::lua::Namespace& ns) {
  ns.Class<ApplicationTag>("Application")
      .StaticMethod("Quit", [] { CurrentEngine().application().Quit(); })
      .StaticReadOnlyProperty(
          "platform",
          [] {
            return std::string(kiln::RuntimePlatformName(CurrentEngine().application().platform()));
          })
      .StaticReadOnlyProperty("isPlaying", [] { return CurrentEngine().application().isPlaying(); })
      .StaticReadOnlyProperty("packageRoot",
                              [] { return CurrentEngine().application().packageRoot(); })
      .StaticReadOnlyProperty("dataDirectory",
                              [] { return CurrentEngine().application().dataDirectory(); })
      .StaticProperty(
          "targetFrameRate", [] { return CurrentEngine().application().targetFrameRate(); },
          [](int fps) { CurrentEngine().application().SetTargetFrameRate(fps); });
}

void RegisterPrefs(kiln::lua::Namespace& ns) {
  ns.Class<PrefsTag>("Prefs")
      .StaticMethod("SetInt", [](std::string_view key,
                                 int value) { CurrentEngine().prefs().SetInt(key, value); })
      .StaticMethod("GetInt",
                    [](std::string_view key, std::optional<int> def) {
                      return CurrentEngine().prefs().GetInt(key, def.value_or(0));
                    })
      .StaticMethod("SetFloat", [](std::string_view key,
                                   float value) { CurrentEngine().prefs().SetFloat(key, value); })
      .StaticMethod("GetFloat",
                    [](std::string_view key, std::optional<float> def) {
                      return CurrentEngine().prefs().GetFloat(key, def.value_or(0));
                    })
      .StaticMethod("SetString",
                    [](std::string_view key, std::string_view value) {
                      CurrentEngine().prefs().SetString(key, value);
                    })
      .StaticMethod("GetString",
                    [](std::string_view key, std::optional<std::string> def) {
                      return CurrentEngine().prefs().GetString(key, def.value_or(""));
                    })
      .StaticMethod("HasKey",
                    [](std::string_view key) { return CurrentEngine().prefs().HasKey(key); })
      .StaticMethod("DeleteKey",
                    [](std::string_view key) { CurrentEngine().prefs().DeleteKey(key); })
      .StaticMethod("DeleteAll", [] { CurrentEngine().prefs().DeleteAll(); })
      .StaticMethod("Save", [] { CurrentEngine().prefs().Save(); });
}

void RegisterLuaEnv(kiln::lua::Namespace& ns) {
  ns.Class<LuaEnvHandle>("LuaEnv")
      .Method("FullCollect", [](LuaEnvHandle&) { Machine().FullCollect(); })
      .Method("Tick", [](LuaEnvHandle&) { return Machine().Tick(); })
      .ReadOnlyProperty("memoryKb", [](const LuaEnvHandle&) { return Machine().MemoryKb(); })
      .ReadOnlyProperty("gcRunning", [](const LuaEnvHandle&) { return Machine().GcRunning(); });
}

}  // namespace

void RegisterEngineApi(kiln::lua::State& lua) {
  auto ns = lua.Namespace("kiln");
  RegisterObjects(ns);
  RegisterTime(ns);
  RegisterApplication(ns);
  RegisterPrefs(ns);
  RegisterLuaEnv(ns);
}

}  // namespace hearth
