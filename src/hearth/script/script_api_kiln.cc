/*
 * Binds the engine's objects, components, bundle assets, clock, application state, preferences and
 * Lua machine to script classes in the Lua namespace `kiln`. RegisterEngineApi opens the namespace
 * and hands it to one Register function per area. The bindings hold no engine pointer: static
 * members reach the engine through CurrentEngine at the moment of the call, while instance members
 * work on the object the script passes in. Component lookups by name go back into the Lua class
 * registry, so a script finds exactly those component classes that have been registered there.
 */
#include <stdexcept>
#include <string>
#include <string_view>

#include "hearth/assets/assets.h"
#include "hearth/runtime/runtime.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/script_api.h"
#include "kiln/bundle/asset_bundle.h"
#include "kiln/bundle/assets.h"
#include "kiln/bundle/object_tree.h"
#include "kiln/core/engine.h"
#include "kiln/lua/class_registry.h"

namespace hearth {
namespace {

// Looks the engine up afresh on each call, so a binding registered once keeps working with
// whichever engine the current runtime holds. With no engine it throws, so callers may use the
// reference without a null check.
kiln::Engine& CurrentEngine() {
  kiln::Engine* engine = Runtime::Current().engine();
  if (!engine) throw std::runtime_error("no engine is running");
  return *engine;
}

// Same contract as CurrentEngine, for the Lua state: a reference or an exception, never null. It
// must not be called before LumoManager has started its Lua environment.
kiln::lua::State& Machine() {
  kiln::lua::State* lua = LumoManager::luaEnv();
  if (!lua) throw std::runtime_error("the Lua machine is not started");
  return *lua;
}

// The component of class `name` ("Text", "kiln.Text", a base such as "Graphic", or a
// registered hearth component) among `components`, in their order; null when none is.
kiln::Component* FindComponent(const std::vector<kiln::Component*>& components,
                               std::string_view name) {
  // The name is resolved against the live registry with "kiln" as the namespace argument, which is
  // how a bare "Text" can stand for "kiln.Text". ClassOf gives a reference, so kiln::Component has
  // to be registered before a script can get here; RegisterObjects does that.
  lua_State* L = Machine().get();
  const auto* cls = kiln::lua::detail::FindClass(L, name, "kiln");
  const auto& component = kiln::lua::detail::ClassOf(L, typeid(kiln::Component));
  // A name that is unknown, has no object conversion, or belongs to a class outside the Component
  // family gives null, not an error. "Texture2D", for example, is registered but derives from
  // Asset, so asking for it as a component returns null.
  if (!cls || !cls->fromObject || !kiln::lua::detail::DerivesFrom(*cls, component)) return nullptr;
  // fromObject doubles as the type test: it gives non-null when the component is of that class or
  // derives from it. With components Transform, Image, Text and the name "Graphic", Transform
  // fails, Image passes and is returned, and Text is not looked at.
  for (kiln::Component* c : components)
    if (cls->fromObject(c)) return c;
  return nullptr;
}

// Fetches the components as the common base type and leaves the filtering to FindComponent,
// because the wanted class is known only by its run-time name and cannot be a template argument.
kiln::Component* GetComponent(const kiln::GameObject& g, std::string_view name) {
  return FindComponent(g.GetComponents<kiln::Component>(), name);
}

// Same lookup over a wider list, so the traversal order of GetComponentsInChildren decides which
// match wins.
kiln::Component* GetComponentInChildren(const kiln::GameObject& g, std::string_view name,
                                        std::optional<bool> includeInactive) {
  // An omitted includeInactive counts as false, so scripts must pass true to reach inactive
  // children.
  return FindComponent(g.GetComponentsInChildren<kiln::Component>(includeInactive.value_or(false)),
                       name);
}

// Empty types that give the static-only Lua classes Time, Application and Prefs a distinct C++
// type to register under. No instance of them is made here.
struct TimeTag {};
struct ApplicationTag {};
struct PrefsTag {};

// Registers GameObject, then Component, then Transform, which names Component as its base.
// Pointers these members return may be null, for instance the result of a failed GetComponent.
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
      .Method("GetComponent", &GetComponent)
      .Method("GetComponentInChildren", &GetComponentInChildren)
      .StaticMethod("Find", [](std::string_view name) { return CurrentEngine().Find(name); })
      .StaticMethod("Destroy",
                    [](kiln::GameObject* g) {
                      // A null object is ignored, so a script may call Destroy on a reference that
                      // holds nothing. The engine is not looked up in that case, so the call
                      // cannot throw for a missing engine either.
                      if (g) CurrentEngine().Destroy(g);
                    })
      .StaticMethod("DontDestroyOnLoad",
                    [](kiln::GameObject* g) {
                      // Null is ignored here as well, in step with Destroy.
                      if (g) CurrentEngine().DontDestroyOnLoad(g);
                    })
      // A prefab asset becomes objects with the asset registry's component types.
      .StaticMethod(
          "Instantiate", [](kiln::TreeAsset* prefab, kiln::Transform* parent) -> kiln::GameObject* {
            // The prefab is dereferenced in the call below, so null has to be stopped here. Unlike
            // Destroy, this throws: there is no sensible object to return.
            if (!prefab) throw std::invalid_argument("Instantiate: no prefab");
            // The parent is passed through unchanged, so null reaches kiln::Instantiate as "no
            // parent given".
            return kiln::Instantiate(CurrentEngine(), *hearth::resfw::Assets::componentRegistry(),
                                     *prefab, parent);
          });

  // Kept in a named variable because RegisterRoutineApi needs the same class builder once the
  // members below are in place.
  auto component = ns.Class<kiln::Component>("Component");
  component.ReadOnlyProperty("gameObject", [](const kiln::Component& c) { return c.gameObject(); })
      .ReadOnlyProperty("transform", [](const kiln::Component& c) { return c.transform(); })
      .ReadOnlyProperty("name", [](const kiln::Component& c) { return c.name(); })
      .Method("GetComponent",
              [](const kiln::Component& c, std::string_view name) {
                // Goes through the owning game object, so a script holding one component can reach
                // its siblings by name.
                return GetComponent(*c.gameObject(), name);
              })
      .Method(
          "GetComponentInChildren",
          [](const kiln::Component& c, std::string_view name, std::optional<bool> includeInactive) {
            // includeInactive stays optional on the way through, which leaves its default to be
            // decided in one place, the shared helper.
            return GetComponentInChildren(*c.gameObject(), name, includeInactive);
          })
      .Property(
          "enabled", [](const kiln::Component& c) { return c.enabled(); },
          [](kiln::Component& c, bool on) { c.SetEnabled(on); });
  // Gets both the namespace and the Component builder, so what it adds to Component is inherited
  // by Transform and the other classes that name Component as their base.
  RegisterRoutineApi(ns, component);

  // Because Component is the base, a Transform also answers to gameObject, name, enabled and the
  // GetComponent methods.
  ns.Class<kiln::Transform>("Transform")
      .Base<kiln::Component>()
      .ReadOnlyProperty("parent", [](const kiln::Transform& t) { return t.parent(); })
      .ReadOnlyProperty("childCount", [](const kiln::Transform& t) { return t.childCount(); })
      .Method("GetChild",
              [](const kiln::Transform& t, int index) -> kiln::Transform* {
                // Indexes are zero-based, unlike Lua sequences. With three children, 0 to 2 are
                // accepted, while -1 and 3 throw before GetChild sees them.
                if (index < 0 || index >= t.childCount())
                  throw std::out_of_range("child index out of range");
                return t.GetChild(index);
              })
      .Method("Find", [](const kiln::Transform& t, std::string_view path) { return t.Find(path); })
      .Method("SetParent", [](kiln::Transform& t, kiln::Transform* parent,
                              std::optional<bool> worldPositionStays) {
        // Leaving out worldPositionStays means true; an explicit false is kept, since value_or
        // replaces only an absent value.
        t.SetParent(parent, worldPositionStays.value_or(true));
      });
}

// Views the bytes without copying, so the vector must outlive the view. The length travels with
// the pointer, which lets zero bytes inside the data survive; an empty vector gives a view of
// length zero.
std::string_view Bytes(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// What bundles yield. Each is watched like every engine object: once its bundle is unloaded
// with its objects, touching it raises an error.
void RegisterBundleAssets(kiln::lua::Namespace& ns) {
  // The names scripts use for LoadAsset's optional type argument and for what assetType returns.
  ns.Enum<kiln::AssetType>("AssetType", {{"TextAsset", kiln::AssetType::TextAsset},
                                         {"Texture2D", kiln::AssetType::Texture2D},
                                         {"Sprite", kiln::AssetType::Sprite},
                                         {"SpriteAtlas", kiln::AssetType::SpriteAtlas},
                                         {"AudioClip", kiln::AssetType::AudioClip},
                                         {"Font", kiln::AssetType::Font},
                                         {"Material", kiln::AssetType::Material},
                                         {"Shader", kiln::AssetType::Shader},
                                         {"Prefab", kiln::AssetType::Prefab},
                                         {"Scene", kiln::AssetType::Scene}});
  // Has no members of its own. It is the common base of Asset and AssetBundle, and the declared
  // result type of LoadAsset.
  ns.Class<kiln::Object>("Object");
  ns.Class<kiln::Asset>("Asset")
      .Base<kiln::Object>()
      .ReadOnlyProperty("name", [](const kiln::Asset& a) { return a.name(); })
      .ReadOnlyProperty("assetType", [](const kiln::Asset& a) { return a.assetType(); });
  // text and bytes offer the same asset in two forms; bytes goes through the Bytes helper, so
  // binary content is not cut at a zero byte.
  ns.Class<kiln::TextAsset>("TextAsset")
      .Base<kiln::Asset>()
      .ReadOnlyProperty("text", [](const kiln::TextAsset& t) { return t.text(); })
      .ReadOnlyProperty("bytes", [](const kiln::TextAsset& t) { return Bytes(t.bytes()); });
  ns.Class<kiln::Texture2D>("Texture2D")
      .Base<kiln::Asset>()
      .ReadOnlyProperty("width", [](const kiln::Texture2D& t) { return t.width(); })
      .ReadOnlyProperty("height", [](const kiln::Texture2D& t) { return t.height(); });
  // The sprite holds its texture through a handle. Scripts get the bare pointer taken from it, so
  // this binding hands over no ownership.
  ns.Class<kiln::Sprite>("Sprite").Base<kiln::Asset>().ReadOnlyProperty(
      "texture", [](const kiln::Sprite& s) { return s.texture().get(); });
  ns.Class<kiln::SpriteAtlas>("SpriteAtlas")
      .Base<kiln::Asset>()
      .ReadOnlyProperty("spriteCount", [](const kiln::SpriteAtlas& a) { return a.spriteCount(); })
      .Method("GetSprite", [](const kiln::SpriteAtlas& a, const std::string& name) {
        // Hands out the bare pointer behind the handle, as the sprite's texture property does.
        return a.GetSprite(name).get();
      });
  ns.Class<kiln::AudioClip>("AudioClip")
      .Base<kiln::Asset>()
      .ReadOnlyProperty("length", [](const kiln::AudioClip& c) { return c.length(); })
      .ReadOnlyProperty("channels", [](const kiln::AudioClip& c) { return c.channels(); })
      .ReadOnlyProperty("frequency", [](const kiln::AudioClip& c) { return c.frequency(); });
  ns.Class<kiln::Font>("Font").Base<kiln::Asset>().ReadOnlyProperty(
      "familyName", [](const kiln::Font& f) { return f.familyName(); });
  // Adds nothing beyond the name and assetType that come from Asset, but needs registering so that
  // scripts can receive a Material as a type of its own.
  ns.Class<kiln::Material>("Material").Base<kiln::Asset>();
  ns.Class<kiln::Shader>("Shader").Base<kiln::Asset>().ReadOnlyProperty(
      "shaderName", [](const kiln::Shader& s) { return s.shaderName(); });
  // The type GameObject.Instantiate takes as its prefab. Scripts can pass it around and read the
  // Asset properties, nothing more.
  ns.Class<kiln::TreeAsset>("TreeAsset").Base<kiln::Asset>();
  // Derives from Object and not from Asset, so it declares its own name property and has no
  // assetType.
  ns.Class<kiln::AssetBundle>("AssetBundle")
      .Base<kiln::Object>()
      .ReadOnlyProperty("name", [](const kiln::AssetBundle& b) { return b.name(); })
      .Method("GetAllAssetNames", [](const kiln::AssetBundle& b) { return b.GetAllAssetNames(); })
      .Method("Contains",
              [](const kiln::AssetBundle& b, std::string_view name) { return b.Contains(name); })
      .Method("LoadAsset",
              [](kiln::AssetBundle& b, std::string_view name,
                 std::optional<kiln::AssetType> type) -> kiln::Object* {
                // A script can supply a number that matches no enumerator, so the value is checked
                // before it reaches the bundle. With the type left out the check is skipped and
                // the empty optional is passed on.
                if (type && !kiln::IsKnownAssetType(static_cast<std::uint8_t>(*type)))
                  throw std::invalid_argument("unknown asset type");
                // Returns the bare pointer from the bundle's handle, so the Lua reference does not
                // by itself keep the asset loaded.
                return b.LoadAsset(name, type).get();
              });
}

// The getters read the engine's clock at the moment of access, so a value a script has stored in a
// local does not move on with the frames. timeScale is the one member here that scripts can set.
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

// Application state read live from the engine. Scripts can change the frame rate target and ask to
// quit; the remaining members are read-only.
void RegisterApplication(kiln::lua::Namespace& ns) {
  ns.Class<ApplicationTag>("Application")
      .StaticMethod("Quit", [] { CurrentEngine().application().Quit(); })
      .StaticReadOnlyProperty(
          "platform",
          [] {
            // Wrapped in std::string so the lambda returns a string that owns its characters.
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

// Setters and deletions do not call Save themselves, so a script that needs its changes saved at a
// given point has to call it.
void RegisterPrefs(kiln::lua::Namespace& ns) {
  ns.Class<PrefsTag>("Prefs")
      .StaticMethod("SetInt", [](std::string_view key,
                                 int value) { CurrentEngine().prefs().SetInt(key, value); })
      .StaticMethod("GetInt",
                    [](std::string_view key, std::optional<int> def) {
                      // Without a default the store is given 0 as its fallback: GetInt(key) passes
                      // 0, GetInt(key, 5) passes 5.
                      return CurrentEngine().prefs().GetInt(key, def.value_or(0));
                    })
      .StaticMethod("SetFloat", [](std::string_view key,
                                   float value) { CurrentEngine().prefs().SetFloat(key, value); })
      .StaticMethod("GetFloat",
                    [](std::string_view key, std::optional<float> def) {
                      // Follows the same rule as GetInt, with the fallback as a float.
                      return CurrentEngine().prefs().GetFloat(key, def.value_or(0));
                    })
      .StaticMethod("SetString",
                    [](std::string_view key, std::string_view value) {
                      CurrentEngine().prefs().SetString(key, value);
                    })
      .StaticMethod("GetString",
                    [](std::string_view key, std::optional<std::string> def) {
                      // The default is taken as an owning string, and value_or returns a temporary
                      // that lives until the GetString call has ended. An omitted default becomes
                      // the empty string.
                      return CurrentEngine().prefs().GetString(key, def.value_or(""));
                    })
      .StaticMethod("HasKey",
                    [](std::string_view key) { return CurrentEngine().prefs().HasKey(key); })
      .StaticMethod("DeleteKey",
                    [](std::string_view key) { CurrentEngine().prefs().DeleteKey(key); })
      .StaticMethod("DeleteAll", [] { CurrentEngine().prefs().DeleteAll(); })
      .StaticMethod("Save", [] { CurrentEngine().prefs().Save(); });
}

// The handle argument is ignored: each member acts on the current Lua machine, so two handles
// would report the same figures. FullCollect and Tick are called from a script that runs on the
// machine they work on.
void RegisterLuaEnv(kiln::lua::Namespace& ns) {
  ns.Class<LuaEnvHandle>("LuaEnv")
      .Method("FullCollect", [](LuaEnvHandle&) { Machine().FullCollect(); })
      .Method("Tick", [](LuaEnvHandle&) { return Machine().Tick(); })
      .ReadOnlyProperty("memoryKb", [](const LuaEnvHandle&) { return Machine().MemoryKb(); })
      .ReadOnlyProperty("gcRunning", [](const LuaEnvHandle&) { return Machine().GcRunning(); });
}

}  // namespace

// Entry point for the core classes. Component and Transform are registered here, and the UI and
// control registrations name them as bases.
void RegisterEngineApi(kiln::lua::State& lua) {
  auto ns = lua.Namespace("kiln");
  RegisterBundleAssets(ns);
  RegisterObjects(ns);
  RegisterTime(ns);
  RegisterApplication(ns);
  RegisterPrefs(ns);
  RegisterLuaEnv(ns);
}

}  // namespace hearth
