#pragma once
// The registry's live request tables: asset requests by path (_assets with _assetsKeys),
// bundle requests by bundle name (_bundles with _bundlesKeys), and the scene requests with
// the current non-additive one. Each table keeps its keys in registration order, the order the
// unloaders walk. The tables hold requests; they never load or unload one (AssetUnloader
// does). One per runtime, reached through Assets; main thread only.

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hearth/assets/asset_request.h"
#include "hearth/assets/bundle_request.h"
#include "hearth/assets/scene_asset_request.h"

namespace hearth::resfw {

// One table: a map by key plus the keys in registration order.
template <class R>
class RequestTable {
 public:
  explicit RequestTable(std::size_t room) {
    map_.reserve(room);
    keys_.reserve(room);
  }

  // Null when nothing is registered under the key.
  [[nodiscard]] std::shared_ptr<R> Find(const std::string& key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
  }
  [[nodiscard]] bool Contains(const std::string& key) const { return map_.contains(key); }
  // False (and nothing changes) when the key is taken.
  bool Add(const std::string& key, std::shared_ptr<R> request) {
    if (!map_.emplace(key, std::move(request)).second) return false;
    keys_.push_back(key);
    return true;
  }
  // The request that was registered under the key, or null.
  std::shared_ptr<R> Remove(const std::string& key) {
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    auto request = std::move(it->second);
    map_.erase(it);
    // From the back: the requests given up first are most often the newest.
    for (auto k = keys_.rbegin(); k != keys_.rend(); ++k)
      if (*k == key) {
        keys_.erase(std::next(k).base());
        break;
      }
    return request;
  }
  // Removes the key at `i` and its request; answers the request.
  std::shared_ptr<R> RemoveAt(std::size_t i) {
    std::string key = std::move(keys_[i]);
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    auto request = std::move(it->second);
    map_.erase(it);
    return request;
  }
  // Every entry in registration order; the table is empty afterwards.
  std::vector<std::pair<std::string, std::shared_ptr<R>>> TakeAll() {
    std::vector<std::pair<std::string, std::shared_ptr<R>>> out;
    out.reserve(keys_.size());
    for (auto& key : keys_) {
      auto it = map_.find(key);
      if (it != map_.end()) out.emplace_back(std::move(key), std::move(it->second));
    }
    map_.clear();
    keys_.clear();
    return out;
  }

  [[nodiscard]] std::size_t size() const { return keys_.size(); }
  [[nodiscard]] bool empty() const { return keys_.empty(); }
  [[nodiscard]] const std::string& keyAt(std::size_t i) const { return keys_[i]; }
  [[nodiscard]] const std::vector<std::string>& keys() const { return keys_; }

 private:
  std::unordered_map<std::string, std::shared_ptr<R>> map_;
  std::vector<std::string> keys_;
};

class LiveRequests {
 public:
  LiveRequests() : assets_(500), bundles_(500) {}

  [[nodiscard]] RequestTable<AssetRequest>& assets() { return assets_; }
  [[nodiscard]] const RequestTable<AssetRequest>& assets() const { return assets_; }
  [[nodiscard]] RequestTable<BundleRequest>& bundles() { return bundles_; }
  [[nodiscard]] const RequestTable<BundleRequest>& bundles() const { return bundles_; }

  // A non-additive scene replaces the running one, whose reference is given back.
  void AddScene(std::shared_ptr<SceneAssetRequestAsync> scene, bool additive);
  [[nodiscard]] std::size_t sceneCount() const { return scenes_.size(); }
  [[nodiscard]] const std::shared_ptr<SceneAssetRequestAsync>& sceneAt(std::size_t i) const {
    return scenes_[i];
  }
  // Removes the scene at `i` (no longer the running one if it was); answers it.
  std::shared_ptr<SceneAssetRequestAsync> RemoveSceneAt(std::size_t i);
  [[nodiscard]] const std::shared_ptr<SceneAssetRequestAsync>& runningScene() const {
    return runningScene_;
  }

 private:
  RequestTable<AssetRequest> assets_;
  RequestTable<BundleRequest> bundles_;
  std::vector<std::shared_ptr<SceneAssetRequestAsync>> scenes_;
  std::shared_ptr<SceneAssetRequestAsync> runningScene_;
};

}  // namespace hearth::resfw
