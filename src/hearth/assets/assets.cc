/*
 * Forwards the class-level operations to the registry and other parts held in the current
 * runtime's state, and drives per-frame work from one component. Instance finds or creates that
 * component, Awake records it and starts the loaders on it, and OnDestroy clears the record.
 * Update then dispatches completions, measures the frame rate, checks scenes and ticks deferred
 * downloads, while LateUpdate checks the load executors.
 */
#include "hearth/assets/assets.h"

#include "hearth/assets/assets_env.h"
#include "hearth/assets/load_async_call.h"
#include "hearth/assets/load_queue.h"
#include "hearth/runtime/runtime.h"
#include "kiln/bundle/object_tree.h"
#include "kiln/core/engine.h"

namespace hearth::resfw {

AssetsState& Assets::state() {
  return Runtime::Current().State<AssetsState>();
}

// Tries the recorded component, then one already present in the engine, and creates one only when
// both fail. Recording the result lets later calls return at the first test.
Assets* Assets::Instance() {
  auto& s = state();
  if (Assets* a = s.instance.get()) return a;
  kiln::Engine* engine = env::Engine();
  if (!engine) return nullptr;
  if (Assets* found = engine->FindObjectOfType<Assets>(true)) {
    s.instance = found;
    return found;
  }
  kiln::GameObject* go = engine->CreateGameObject("Assets");
  engine->DontDestroyOnLoad(go);
  Assets* a = go->AddComponent<Assets>();
  s.instance = a;
  return a;
}

void Assets::Awake() {
  auto& s = state();
  // A component that is already recorded keeps its place; a later one does not replace it.
  if (!s.instance) s.instance = this;
  LoadCommon::Start(this);
  m_fps.Start(static_cast<float>(env::RealNow()));
}

void Assets::Update() {
  LoadAsyncCall::Instance().UpdateAsyncCall();
  m_fps.Step(static_cast<float>(env::RealNow()));
  // This follows the completion dispatch, so a scene request released by a callback can be
  // unloaded in the same frame.
  CheckSceneUnload();
  if (const auto& deferred = hooks().deferred()) deferred->Tick();
}

void Assets::LateUpdate() {
  // After every routine of the frame, so an executor that took a request in the previous
  // frame has already recorded this one.
  LoadCommon::CheckExecutors();
}

void Assets::OnGUI() {
  m_fps.Draw(engine().gui(), static_cast<float>(engine().screen().height));
}

void Assets::OnDestroy() {
  // The component can be destroyed when no runtime is current, and state() needs one. The
  // comparison below keeps a different recorded component in place.
  if (!Runtime::HasCurrent()) return;
  auto& s = state();
  if (s.instance.get() == this) s.instance.reset();
}

void Assets::Initialize() {
  registry().InitializePaths();
  // Without an engine there is no component, so the paths step still runs but auto-unloading is
  // not started.
  if (Assets* a = Instance())
    a->CheckAutoUnload(true, a->autoUnloadCheckTime, a->autoUnloadOutTime, a->autoUnloadExpendRota);
}

std::vector<std::string> Assets::GetAllAssetPaths() {
  const auto& tables = registry().manifestTables();
  std::vector<std::string> out;
  out.reserve(tables.AssetCount());
  // The tables hand out views; copying them into strings keeps the list valid after the manifests
  // change.
  tables.ForEachAsset([&](std::string_view path, std::string_view) { out.emplace_back(path); });
  return out;
}

std::string Assets::GetExistPath(std::string_view path, bool isLog) {
  return registry().ExistPath(path, isLog);
}

// Returns the path it was given, not a bundle name, and does not lower-case it first. For a listed
// "ui/a.png", that spelling succeeds, while "UI/a.png" gives nullopt because stored paths are
// lower case.
std::optional<std::string> Assets::GetBundlePath(std::string_view path) {
  if (registry().FindBundle(path)) return std::string(path);
  return std::nullopt;
}

bool Assets::CheckExistPath(std::string_view path) {
  return registry().FindBundle(registry().ExistPath(path, false)).has_value();
}

bool Assets::GetAssetBundleName(const std::string& path, std::string& assetBundleName) {
  auto bundle = registry().FindBundle(path);
  // On failure the caller's assetBundleName is left as it was, so the return value must be checked
  // before using it.
  if (!bundle) return false;
  assetBundleName = *bundle;
  return true;
}

DependencyList Assets::GetAllDependencies(std::string_view bundle) {
  return registry().Dependencies(bundle);
}

std::string Assets::GetDataPath(const std::string& bundleName) {
  return registry().DataPath(bundleName);
}

bool Assets::InitResTypeData(std::map<std::int32_t, ResTypeData> tab) {
  return registry().InitResTypes(std::move(tab));
}

void Assets::SetResTypeData(std::int32_t resType, std::string root, kiln::AssetType type,
                            std::string suffix) {
  registry().SetResType(resType, {std::move(root), type, std::move(suffix)});
}

const std::string& Assets::GetResTypePath(std::int32_t resType, std::string_view resPath) {
  return registry().ResTypePath(resType, resPath);
}

void Assets::SetAsyncCallTime(float timeRota, float maxTime) {
  LoadAsyncCall::Instance().SetAsyncCallTime(timeRota, maxTime);
}

kiln::GameObject* Assets::Instantiate(const AssetRequest& prefab, kiln::Transform* parent) {
  // The cast yields null both for an empty asset and for one that is not a tree, so an unfinished
  // or failed request ends in the error branch. The request's reference count is not touched here.
  auto* tree = dynamic_cast<const kiln::TreeAsset*>(prefab.asset.get());
  kiln::Engine* engine = env::Engine();
  if (!tree || !engine) {
    env::Log().Error("Instantiate: no prefab in " + prefab.name);
    return nullptr;
  }
  return kiln::Instantiate(*engine, *hooks().components(), *tree, parent);
}

}  // namespace hearth::resfw
