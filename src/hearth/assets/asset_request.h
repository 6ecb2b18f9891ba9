#pragma once
// A load request: what to load, its state, its result, its error text, its completion
// callbacks and its reference count. Every kind of load (an asset from a bundle, a bundle
// file, a scene, a URL, an on-demand download) derives from AssetRequest. The registry
// (Assets) creates requests and hands one request per key to every caller; asynchronous
// requests are stepped once per frame by the load executors, synchronous ones finish inside
// the call that creates them.
//
// A routine can `co_await` a request: it waits until the request is done.
//
// The plain kinds here (AssetRequest, AssetRequestAsync) have no source for their path and
// fail with "AssetRequest asset = nil: " + name. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hearth/assets/load_common.h"
#include "hearth/assets/reference.h"
#include "kiln/bundle/asset_type.h"
#include "kiln/core/weak.h"

namespace hearth::resfw {

class AssetRequest;
using AssetCallback = std::function<void(AssetRequest&)>;
// Identifies an added callback (native callbacks cannot be compared for RemoveListener).
using ListenerId = std::uint64_t;

class AssetRequest : public Reference, public std::enable_shared_from_this<AssetRequest> {
 public:
  AssetRequest() = default;
  ~AssetRequest() override = default;
  AssetRequest(const AssetRequest&) = delete;
  AssetRequest& operator=(const AssetRequest&) = delete;

  // What to load: the lowercased asset path, a URL, or (bundles) the full file location.
  std::string name;
  kiln::AssetType assetType = kiln::AssetType::TextAsset;
  std::int32_t loadPriority = LOADPRIORITY_NORMAL;
  float lastUseTime = 0;  // real seconds since start-up when the count last reached 0
  std::string text;
  std::vector<std::uint8_t> bytes;
  // The loaded asset; for bundle requests the loaded bundle.
  std::shared_ptr<kiln::Object> asset;

  void Release() override;

  // Enumerator view: not finished until done.
  [[nodiscard]] bool MoveNext() const { return !isDone(); }
  [[nodiscard]] bool keepWaiting() const { return !isDone(); }

  [[nodiscard]] virtual bool isAsync() const { return false; }
  // The registry key.
  [[nodiscard]] virtual const std::string& guid() const { return name; }
  // Done, unused, and released at least outTime seconds before nowTime.
  [[nodiscard]] bool IsUseUnload(float nowTime, float outTime);
  [[nodiscard]] bool isDone() const {
    return _loadState == LoadState::Loaded || _loadState == LoadState::Unload;
  }
  [[nodiscard]] virtual float progress() const { return 1; }
  [[nodiscard]] virtual const std::string& error() const { return error_; }
  virtual void SetError(std::string e) { error_ = std::move(e); }

  // Starts the request; does nothing unless the state is Init.
  virtual void Load();
  // One step: true = call again next frame.
  virtual bool Update() { return !isDone(); }
  // Frees the result; the request is not used again.
  virtual void Unload();
  void UnloadNow();
  // Sets the error and the state Loaded.
  virtual void OnError(std::string errorMsg);

  [[nodiscard]] LoadState loadState() const { return _loadState; }
  // Logs a pending error; entering Loaded completes the request (runs or schedules callbacks).
  void SetLoadState(LoadState state);

  ListenerId AddListener(AssetCallback callback);
  bool RemoveListener(ListenerId id);
  [[nodiscard]] bool hasCallbacks() const { return callbackList.has_value(); }

  // Runs stored callbacks until `deadline` (real seconds since start-up) has passed; false
  // when some are left for later. Used by the completion dispatcher.
  bool AsyncCallback(double deadline);

 protected:
  // Logs and swallows a failing callback.
  static void Invoke(const AssetCallback& cb, AssetRequest& self);

  LoadState _loadState = LoadState::Init;
  std::optional<std::vector<std::pair<ListenerId, AssetCallback>>> callbackList;
  std::string error_;

 private:
  void Complete();
  ListenerId nextListener_ = 1;
};

class AssetRequestAsync : public AssetRequest {
 public:
  [[nodiscard]] bool isAsync() const override { return true; }
};

}  // namespace hearth::resfw
