/*
 * Loads a scene in two stages that Update polls: first the scene's bundle and its dependencies,
 * then the engine's own scene operation. Load picks the starting stage and StartSceneLoad enters
 * the second; from then on a non-null op_ tells Update and progress that the bundle stage is over.
 * Unload gives back the bundle references that Load took.
 */
#include "hearth/assets/scene_asset_request.h"

#include "hearth/assets/assets.h"
#include "hearth/assets/assets_env.h"
#include "kiln/core/engine.h"

namespace hearth::resfw {

SceneAssetRequest::SceneAssetRequest(std::string path, std::string scene, bool additive)
    : sceneName(std::move(scene)),
      loadSceneMode(additive ? kiln::LoadSceneMode::Additive : kiln::LoadSceneMode::Single) {
  name = std::move(path);
  std::string bundle;
  // A failed lookup leaves assetBundleName empty, which Load takes to mean that no bundle has to
  // come first.
  if (Assets::GetAssetBundleName(name, bundle)) assetBundleName = std::move(bundle);
}

void SceneAssetRequestAsync::Load() {
  if (_loadState != LoadState::Init) return;
  if (assetBundleName.empty()) {
    StartSceneLoad();
    return;
  }
  bundleRequest = Assets::LoadBundle(assetBundleName, true, loadPriority);
  children.reserve(10);
  // Null results are left out, so Update, progress and Unload use the children without a null
  // check.
  for (std::string_view dep : Assets::GetAllDependencies(assetBundleName))
    if (auto r = Assets::LoadBundleQueue(std::string(dep), true, loadPriority, QUEUE_DEP))
      children.push_back(std::move(r));
  SetLoadState(LoadState::LoadAssetBundle);
}

void SceneAssetRequestAsync::StartSceneLoad() {
  kiln::Engine* engine = env::Engine();
  if (engine) op_ = engine->scenes().LoadSceneAsync(sceneName, loadSceneMode);
  if (!op_) {
    // The engine has logged why.
    OnError("Scene \"" + sceneName + "\" cannot be loaded: no such scene");
    return;
  }
  // SetAllowSceneActivation may have been called before the operation existed, so the remembered
  // choice is passed on here.
  op_->SetAllowSceneActivation(allowActivation_);
  SetLoadState(LoadState::LoadAsset);
}

void SceneAssetRequestAsync::SetAllowSceneActivation(bool allow) {
  allowActivation_ = allow;
  if (op_) op_->SetAllowSceneActivation(allow);
}

bool SceneAssetRequestAsync::Update() {
  if (isDone()) return false;
  if (_loadState == LoadState::Init) return true;
  if (op_) {
    if (!op_->allowSceneActivation() && op_->progress() < 0.9f) return true;
    if (!op_->isDone()) return true;
    SetLoadState(LoadState::Loaded);
    if (kiln::Engine* engine = env::Engine())
      if (kiln::Scene* s = engine->scenes().GetSceneByName(sceneName))
        engine->scenes().SetActiveScene(s);
    return false;
  }
  if (!bundleRequest) {
    OnError("bundle == null:" + name);
    return false;
  }
  if (!bundleRequest->isDone()) return true;
  if (!bundleRequest->error().empty()) {
    OnError(bundleRequest->error());
    return false;
  }
  for (const auto& c : children) {
    if (!c->isDone()) return true;
    if (!c->error().empty()) {
      OnError(c->error());
      return false;
    }
  }
  StartSceneLoad();
  // StartSceneLoad may have ended the request with an error, in which case there is nothing left
  // to poll.
  return !isDone();
}

float SceneAssetRequestAsync::progress() const {
  if (isDone()) return 1;
  if (_loadState == LoadState::Init) return 0;
  // The bundles fill the first 0.3 and the operation the other 0.7: an operation at 0.5 reports
  // 0.65.
  if (op_) return op_->progress() * 0.7f + 0.3f;
  if (!bundleRequest) return 1;
  float sum = bundleRequest->progress();
  for (const auto& c : children) sum += c->progress();
  // The main bundle counts as one more item beside the children: a bundle at 1 and one child at
  // 0.5 give 1.5 / 2 * 0.3 = 0.225.
  return sum / static_cast<float>(children.size() + 1) * 0.3f;
}

void SceneAssetRequestAsync::Unload() {
  if (bundleRequest) bundleRequest->Release();
  bundleRequest.reset();
  for (auto& c : children) c->Release();
  children.clear();
  // A scene loaded in Single mode is left in place; an additive one is unloaded if the engine
  // still has it loaded.
  if (loadSceneMode == kiln::LoadSceneMode::Additive)
    if (kiln::Engine* engine = env::Engine())
      if (kiln::Scene* s = engine->scenes().GetSceneByName(sceneName); s && s->isLoaded())
        engine->scenes().UnloadSceneAsync(s);
  AssetRequest::Unload();
  op_.reset();
}

}  // namespace hearth::resfw
