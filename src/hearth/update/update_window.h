#pragma once
// The update window: the component on the root of the window template that shows the
// background picture, the version line, the message line and the progress bar while the
// update controller works (it is the controller's IUpdater). What it needs from the rest of
// the system — becoming the controller's listener, the background bundle, asset loads, the
// template itself — comes through UpdateWindowServices, class-level state of the current
// runtime, so tests and the boot code can supply each piece. Main thread only.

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

struct UpdateWindowServices {
  // The controller's listener slot (VersionManager.Instance.listener).
  std::function<void(IUpdater*)> setListener;
  std::function<IUpdater*()> listener;
  // The window template, instantiated; null when it is missing. Unset: the tree built in code.
  std::function<kiln::GameObject*()> loadTemplate;
  // The background bundle (the asset registry's synchronous bundle load).
  BundleRequestLoader loadBundle;
  // One asset by path (the asset registry's load with priority 1); null when missing.
  std::function<std::shared_ptr<kiln::Asset>(const std::string& path, kiln::AssetType type,
                                             bool isAsync)>
      loadAsset;
  // The font of the texts of the tree built in code.
  std::shared_ptr<kiln::Font> font;
};

class UpdateWindow : public kiln::Component, public IUpdater {
 public:
  static constexpr std::string_view kTemplatePath = "Assets/UI/Prefab/Update/Updatewindow.prefab";
  static constexpr float kBarWidth = 1266;
  static constexpr float kBarHeight = 16;

  static UpdateWindowServices& services();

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

// Loads the window template (services().loadTemplate, else the tree built in code), places it
// under the show area and scales its child "bg" by `bgScale`. Null, with "没有找到UpdateWindow
// 预设" logged, when the template is missing.
kiln::GameObject* OpenUpdateWindow(kiln::Engine& engine, float bgScale);

}  // namespace hearth
