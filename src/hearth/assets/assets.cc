#include "hearth/assets/assets.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>

#include "hearth/assets/assets_env.h"
#include "hearth/assets/load_async_call.h"
#include "hearth/assets/load_queue.h"
#include "hearth/config/env_config.h"
#include "hearth/runtime/runtime.h"
#include "hearth/update/versions.h"
#include "hearth/util/platform_utility.h"
#include "hearth/util/string_cache.h"
#include "kiln/bundle/object_tree.h"
#include "kiln/core/engine.h"

namespace hearth::resfw {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string WithSeparator(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

AssetsState::AssetsState() {
  _assets.reserve(500);
  _assetsKeys.reserve(500);
  _bundles.reserve(500);
  _bundlesKeys.reserve(500);
}

AssetsState& Assets::state() {
  return Runtime::Current().State<AssetsState>();
}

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
  if (!s.instance) s.instance = this;
  LoadCommon::Start(this);
  m_fps.Start(static_cast<float>(env::RealNow()));
}

void Assets::Update() {
  LoadAsyncCall::Instance().UpdateAsyncCall();
  m_fps.Step(static_cast<float>(env::RealNow()));
  CheckSceneUnload();
  if (auto& tick = state().deferredTick) tick();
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
  if (!Runtime::HasCurrent()) return;
  auto& s = state();
  if (s.instance.get() == this) s.instance.reset();
}

void Assets::Initialize() {
  auto& s = state();
  kiln::Engine* engine = env::Engine();
  if (s.basePath.empty() && engine) {
    const std::string& root = engine->application().packageRoot();
    if (PlatformUtility::IsWindows()) {
      auto parent = std::filesystem::path(root).lexically_normal().parent_path();
      if (parent.filename().empty()) parent = parent.parent_path();
      s.basePath = WithSeparator(parent.generic_string());
    } else {
      s.basePath = WithSeparator(root);
    }
  }
  if (s.updatePath.empty() && engine)
    s.updatePath = WithSeparator(engine->application().dataDirectory());
  env::Log().Info(std::string("Initialize with: runtimeMode=") +
                  (s.runtimeMode ? "True" : "False") + "\nbasePath：" + s.basePath +
                  "\nupdatePath=" + s.updatePath);
  if (Assets* a = Instance())
    a->CheckAutoUnload(true, a->autoUnloadCheckTime, a->autoUnloadOutTime, a->autoUnloadExpendRota);
}

std::vector<std::string> Assets::GetAllAssetPaths() {
  const auto& tables = state().manifestTables;
  std::vector<std::string> out;
  out.reserve(tables.AssetCount());
  tables.ForEachAsset([&](std::string_view path, std::string_view) { out.emplace_back(path); });
  return out;
}

std::string Assets::GetExistPath(std::string_view path, bool isLog) {
  std::string lower = Lower(path);
  if (isLog && !state().manifestTables.Contains(lower))
    env::Log().Warning("Assets 找不到资源路径 " + lower);
  return lower;
}

std::optional<std::string> Assets::GetBundlePath(std::string_view path) {
  if (state().manifestTables.Contains(path)) return std::string(path);
  return std::nullopt;
}

bool Assets::CheckExistPath(std::string_view path) {
  return state().manifestTables.Contains(Lower(path));
}

bool Assets::GetAssetBundleName(const std::string& path, std::string& assetBundleName) {
  auto bundle = state().manifestTables.FindBundle(path);
  if (!bundle) return false;
  assetBundleName = *bundle;
  return true;
}

DependencyList Assets::GetAllDependencies(std::string_view bundle) {
  return state().manifestTables.Dependencies(bundle);
}

std::string Assets::GetDataPath(const std::string& bundleName) {
  auto& s = state();
  auto config = EnvConfig::Instance();
  if (config && config->loadAssetBundleFromCDN) return config->cdnUrl();
  if (s.updatePath.empty() || (config && config->enableHDR != 0)) return s.basePath;
  bool downloaded;
  if (Versions::state().downloaded.isDownloadedInit) {
    downloaded = Versions::IsDownloaded(bundleName);
  } else {
    std::error_code ec;
    downloaded = std::filesystem::exists(s.updatePath + bundleName, ec);
  }
  return downloaded ? s.updatePath : s.basePath;
}

bool Assets::InitResTypeData(std::map<std::int32_t, ResTypeData> tab) {
  auto& s = state();
  if (!tab.empty()) s.restTypeDataDic = std::move(tab);
  return !s.restTypeDataDic.empty();
}

void Assets::SetResTypeData(std::int32_t resType, std::string root, kiln::AssetType type,
                            std::string suffix) {
  state().restTypeDataDic[resType] = {std::move(root), type, std::move(suffix)};
}

const std::string& Assets::GetResTypePath(std::int32_t resType, std::string_view resPath) {
  auto& cache = StringCache::Instance();
  if (const std::string* hit = cache.GetIntStrCache(resType, resPath)) return *hit;
  auto& types = state().restTypeDataDic;
  auto it = types.find(resType);
  if (it == types.end())
    throw std::out_of_range("unknown resource type " + std::to_string(resType));
  cache.SetIntStrCache(resType, resPath,
                       it->second.root + std::string(resPath) + it->second.suffix);
  return *cache.GetIntStrCache(resType, resPath);
}

void Assets::SetAsyncCallTime(float timeRota, float maxTime) {
  LoadAsyncCall::Instance().SetAsyncCallTime(timeRota, maxTime);
}

kiln::GameObject* Assets::Instantiate(const AssetRequest& prefab, kiln::Transform* parent) {
  auto* tree = dynamic_cast<const kiln::TreeAsset*>(prefab.asset.get());
  kiln::Engine* engine = env::Engine();
  if (!tree || !engine) {
    env::Log().Error("Instantiate: no prefab in " + prefab.name);
    return nullptr;
  }
  return kiln::Instantiate(*engine, *state().components, *tree, parent);
}

}  // namespace hearth::resfw
