#pragma once
// The registry's parts, one of each per runtime: the tables, the live requests, the unloader
// working on them, and the links to subsystems above the registry (the installed reset, the
// script traceback, on-demand downloads, the deferred updater's tick, the component types of
// prefabs and scenes). Assets reaches them for the class-level operations; other units use
// the parts' public members. Main thread only.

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

// The running script's call stack, appended to "invalid path " errors.
class ScriptTraceback {
 public:
  virtual ~ScriptTraceback() = default;
  [[nodiscard]] virtual std::string Traceback() const = 0;
};

class AssetHooks {
 public:
  // Null until a client installs one.
  [[nodiscard]] const std::shared_ptr<AssetReset>& reset() const { return reset_; }
  void InstallReset(std::shared_ptr<AssetReset> reset) { reset_ = std::move(reset); }
  [[nodiscard]] const std::shared_ptr<kiln::ComponentRegistry>& components() const {
    return components_;
  }

  // Null until a client installs one.
  [[nodiscard]] const std::shared_ptr<ScriptTraceback>& traceback() const { return traceback_; }
  void InstallTraceback(std::shared_ptr<ScriptTraceback> t) { traceback_ = std::move(t); }
  [[nodiscard]] const std::shared_ptr<DeferredDownloads>& deferred() const { return deferred_; }
  void InstallDeferred(std::shared_ptr<DeferredDownloads> d) { deferred_ = std::move(d); }

 private:
  std::shared_ptr<AssetReset> reset_;
  std::shared_ptr<ScriptTraceback> traceback_;
  std::shared_ptr<DeferredDownloads> deferred_;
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
