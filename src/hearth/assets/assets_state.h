#pragma once
// The registry's parts, one of each per runtime: the tables, the live requests, the unloader
// working on them, and the links to subsystems above the registry (the installed reset, the
// script traceback, on-demand downloads, the deferred updater's tick, the component types of
// prefabs and scenes). Assets reaches them for the class-level operations; other units use
// the parts' public members. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "hearth/assets/asset_registry.h"
#include "hearth/assets/asset_reset.h"
#include "hearth/assets/asset_unloader.h"
#include "hearth/assets/live_requests.h"
#include "hearth/assets/web_out_request.h"
#include "kiln/bundle/component_registry.h"
#include "kiln/core/weak.h"

namespace hearth::resfw {

class Assets;

class AssetHooks {
 public:
  // Null until a client installs one.
  [[nodiscard]] const std::shared_ptr<AssetReset>& reset() const { return reset_; }
  void InstallReset(std::shared_ptr<AssetReset> reset) { reset_ = std::move(reset); }
  [[nodiscard]] const std::shared_ptr<kiln::ComponentRegistry>& components() const {
    return components_;
  }

  std::function<std::string()> scriptTraceback;  // appended to "invalid path "
  OutDownloader outDownloader;
  std::function<void()> deferredTick;

 private:
  std::shared_ptr<AssetReset> reset_;
  std::shared_ptr<kiln::ComponentRegistry> components_ =
      std::make_shared<kiln::ComponentRegistry>();
};

struct AssetsState {
  AssetRegistry registry;
  LiveRequests requests;
  AssetUnloader unloader{requests};
  AssetHooks hooks;
  kiln::Weak<Assets> instance;
};

}  // namespace hearth::resfw
