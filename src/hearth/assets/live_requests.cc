/*
 * Keeps scene requests in the order they were added and tracks the running non-additive one.
 */
#include "hearth/assets/live_requests.h"

namespace hearth::resfw {

void LiveRequests::AddScene(std::shared_ptr<SceneAssetRequestAsync> scene, bool additive) {
  if (!additive) {
    // The replaced scene stays in scenes_ until RemoveSceneAt takes it out.
    if (runningScene_) runningScene_->Release();
    runningScene_ = scene;
  }
  scenes_.push_back(std::move(scene));
}

std::shared_ptr<SceneAssetRequestAsync> LiveRequests::RemoveSceneAt(std::size_t i) {
  auto scene = std::move(scenes_[i]);
  scenes_.erase(scenes_.begin() + static_cast<std::ptrdiff_t>(i));
  if (runningScene_ == scene) runningScene_.reset();
  return scene;
}

}  // namespace hearth::resfw
