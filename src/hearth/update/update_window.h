#pragma once
// The update window: the component on the root of the window template that shows the
// background picture, the version line, the message line and the progress bar while the
// update controller works (it is the controller's IUpdater). What it needs from the rest of
// the system — becoming the controller's listener, the background bundle, asset loads, the
// template itself — is handed to OpenUpdateWindow (UpdateWindowBinding), so the controller,
// the client and the tests supply each piece. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hearth/update/background_bundle.h"
#include "hearth/update/updater.h"
#include "kiln/bundle/asset_type.h"
#include "kiln/core/component.h"
#include "kiln/core/weak.h"

namespace kiln {
class Asset;
class Engine;
class Font;
class GameObject;
class Image;
class Text;
}  // namespace kiln

namespace hearth {

// Where the window's template and assets come from (the asset registry in the client). This
// base builds the tree in code and has no bundle or asset.
class UpdateWindowAssets {
 public:
  virtual ~UpdateWindowAssets() = default;
  // The window template, instantiated; null when it is missing.
  virtual kiln::GameObject* LoadTemplate(kiln::Engine& engine);
  // The background bundle (the asset registry's synchronous bundle load); null: none.
  virtual std::shared_ptr<BundleRequest> LoadBundle(const std::string& /*path*/) { return nullptr; }
  // One asset by path (the asset registry's load with priority 1); null when missing.
  virtual std::shared_ptr<kiln::Asset> LoadAsset(const std::string& /*path*/,
                                                 kiln::AssetType /*type*/, bool /*isAsync*/) {
    return nullptr;
  }
};

struct UpdateWindowBinding {
  // Null: the base UpdateWindowAssets.
  std::shared_ptr<UpdateWindowAssets> assets{};
  // The controller's listener slot (VersionManager.Instance.listener); unset: none.
  std::function<void(IUpdater*)> setListener{};
  std::function<IUpdater*()> listener{};
};

class UpdateWindow : public kiln::Component, public IUpdater {
 public:
  static constexpr std::string_view kTemplatePath = "Assets/UI/Prefab/Update/Updatewindow.prefab";
  static constexpr float kBarWidth = 1266;
  static constexpr float kBarHeight = 16;

  // What the window reaches; OpenUpdateWindow binds it before the window starts.
  void Bind(UpdateWindowBinding binding);

  void OnStart() override {}
  void OnMessage(const std::string& msg) override;
  // The bar becomes progress × 1266 wide (progress clamped to 0..1) and 16 high.
  void OnProgress(float progress) override;
  void OnVersion(const std::string& ver) override;
  void OnClear() override {}
  // Null (and the error logged) when the asset is missing.
  [[nodiscard]] std::shared_ptr<kiln::Asset> GetAsset(const std::string& path, kiln::AssetType type,
                                                      bool isAsync);

  // Filled by the template.
  kiln::Weak<kiln::Image> bg;
  kiln::Weak<kiln::Text> version;
  kiln::Weak<kiln::Image> progressBar;
  kiln::Weak<kiln::Text> progressText;
  // The background picture's bundle, held while the window lives.
  std::shared_ptr<BundleRequest> request;

 protected:
  void Start() override;
  void OnDestroy() override;

 private:
  UpdateWindowBinding binding_;
};

// "extra/" + package + "/ui_dl_bg_01.jpg", and the name of its sprite asset.
std::string BackgroundPath(std::int32_t package);
std::string BackgroundAssetName(const std::string& path);
// The "logo" flag of the configuration's free text, if it has one.
std::optional<bool> LogoFlag(const std::string& otherParam);

// The tree the window template holds: the root "Updatewindow" (full-screen, with the
// UpdateWindow) and its children "bg", "logo", "version", "progress" (the bar's track) with
// "progress/progressBar", and "progressText".
kiln::GameObject* BuildUpdateWindowTree(kiln::Engine& engine,
                                        std::shared_ptr<kiln::Font> font = nullptr);

// Loads the window template through `binding.assets`, binds its window, places it under the
// show area and scales its child "bg" by `bgScale`. Null, with "没有找到UpdateWindow预设"
// logged, when the template is missing.
kiln::GameObject* OpenUpdateWindow(kiln::Engine& engine, float bgScale,
                                   UpdateWindowBinding binding = {});

}  // namespace hearth
