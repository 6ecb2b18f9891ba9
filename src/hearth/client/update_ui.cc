/*
 * Connects the update UI to the asset registry, the localization and the script loader.
 * InstallUpdateUi puts small adapter objects into the seams the update code calls; those adapters
 * forward to Localization, LumoManager or resfw::Assets. Window and message box templates both go
 * through InstantiateRegistryUiPrefab, which loads the prefab, builds the tree and gives the
 * request back. The background sprite takes a separate path, where a wrapper keeps its bundle
 * request until it is told to unload.
 */
#include "hearth/client/update_ui.h"

#include <string>

#include "hearth/assets/asset_request.h"
#include "hearth/assets/assets.h"
#include "hearth/assets/bundle_request.h"
#include "hearth/client/client_components.h"
#include "hearth/runtime/runtime.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/ui/localization.h"
#include "hearth/ui/ui_prefab.h"
#include "hearth/update/background_bundle.h"
#include "hearth/update/message_box_view.h"
#include "hearth/update/update_texts.h"
#include "hearth/update/update_window.h"
#include "hearth/update/version_manager.h"
#include "hearth/util/utility.h"
#include "kiln/bundle/asset_bundle.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

kiln::Log& Log() {
  return Runtime::Current().log();
}

// The window's background bundle, held through the registry until the window goes.
class RegistryBackground final : public BundleRequest {
 public:
  explicit RegistryBackground(std::shared_ptr<resfw::BundleRequest> request)
      : request_(std::move(request)) {}
  std::shared_ptr<kiln::Sprite> LoadSprite(const std::string& name) override {
    // The cast gives null when the asset is missing or is not a sprite, and that null is returned;
    // the log line additionally needs a texture.
    auto sprite = std::dynamic_pointer_cast<kiln::Sprite>(
        resfw::Assets::LoadBundleAsset(request_, name, kiln::AssetType::Sprite));
    if (sprite && sprite->texture())
      Log().Info("update window background: sprite " + name + " " +
                 std::to_string(sprite->texture()->width()) + "x" +
                 std::to_string(sprite->texture()->height()));
    return sprite;
  }
  void UnloadNow() override {
    if (request_) resfw::Assets::UnloadBundleNow(request_);
    // Clearing the request makes a second UnloadNow do nothing, so the bundle is not handed back
    // to the registry twice.
    request_.reset();
  }

 private:
  std::shared_ptr<resfw::BundleRequest> request_;
};

std::shared_ptr<BundleRequest> LoadBackground(const std::string& path) {
  auto request = resfw::Assets::LoadBundleType(path, kiln::AssetType::Sprite, 0);
  if (!request) return nullptr;
  // A request can exist without a bundle behind it. It is handed back here, so a
  // RegistryBackground starts out with a loaded bundle and callers see one kind of failure, null.
  if (!request->assetBundle()) {
    resfw::Assets::UnloadBundleNow(request);
    return nullptr;
  }
  return std::make_shared<RegistryBackground>(std::move(request));
}

std::string Text(const std::string& key) {
  // A script loader assigned by the scripts may fail; the update then shows the key.
  try {
    return Localization::Get(key);
  } catch (const std::exception& e) {
    Log().Error("Localization.Get " + key + ": " + e.what());
    return key;
  }
}

}  // namespace

// Also returns null without an engine, or when the asset at the path is not a prefab tree. In that
// last case the request is still unloaded, since the release below does not depend on the build.
kiln::GameObject* InstantiateRegistryUiPrefab(std::string_view path) {
  kiln::Engine* engine = Runtime::Current().engine();
  if (!engine) return nullptr;
  // Synchronous, so the asset can be read from the request straight away.
  auto request = resfw::Assets::LoadAsset(path, kiln::AssetType::Prefab, false, 1);
  if (!request) return nullptr;
  kiln::GameObject* root = nullptr;
  if (auto tree = std::dynamic_pointer_cast<kiln::TreeAsset>(request->asset))
    root = InstantiateUiPrefab(*engine, *resfw::Assets::componentRegistry(), *tree, nullptr);
  // The built tree does not refer to the prefab asset.
  resfw::Assets::UnloadAsset(request);
  if (root) Log().Info("UI prefab " + std::string(path) + " built: " + root->name());
  return root;
}

// A failure to switch the language is logged and goes no further, so the update carries on.
void SelectUpdateLanguage(const std::string& language) {
  try {
    Localization::SetLanguage({language});
  } catch (const std::exception& e) {
    Log().Error("Localization.SetLanguage " + language + ": " + e.what());
  }
}

namespace {

// Lets Localization read its language file through the script loader, so that file is found the
// same way as any other script.
class LumoFileReader final : public ScriptFileReader {
 public:
  std::optional<std::string> Read(const std::string& name) override {
    return LumoManager::LoadFile(name);
  }
};

class LocalizedUpdateTexts final : public UpdateTextSource {
 public:
  // The qualifier is needed: a plain Text(key) here would find this member first and call itself
  // without end.
  std::string Text(const std::string& key) override { return hearth::Text(key); }
};

class RegistryMessageBoxTemplate final : public MessageBox::Template {
 public:
  kiln::GameObject* Instantiate() override {
    return InstantiateRegistryUiPrefab(MessageBox::kTemplatePath);
  }
};

class RegistryWindowAssets final : public UpdateWindowAssets {
 public:
  kiln::GameObject* LoadTemplate(kiln::Engine&) override {
    return InstantiateRegistryUiPrefab(UpdateWindow::kTemplatePath);
  }
  std::shared_ptr<BundleRequest> LoadBundle(const std::string& path) override {
    return LoadBackground(path);
  }
  // The request stays referenced: the window keeps what it asked for while it lives.
  std::shared_ptr<kiln::Asset> LoadAsset(const std::string& path, kiln::AssetType type,
                                         bool isAsync) override {
    auto request = resfw::Assets::LoadAsset(path, type, isAsync, 1);
    // A request that is still running or carries an error counts as no asset, so a caller passing
    // isAsync gets null unless the load has already finished on return.
    if (!request || !request->isDone() || !request->error().empty()) return nullptr;
    return std::dynamic_pointer_cast<kiln::Asset>(request->asset);
  }
};

}  // namespace

std::shared_ptr<UpdateWindowAssets> RegistryUpdateWindowAssets() {
  return std::make_shared<RegistryWindowAssets>();
}

// Has to run before the first update window or message box is built, because
// InstantiateRegistryUiPrefab builds with the component registry filled here.
void InstallUpdateUi(std::shared_ptr<ObjectNotifier> notifier) {
  Localization::InstallScriptFileReader(std::make_shared<LumoFileReader>());
  InstallUpdateTexts(std::make_shared<LocalizedUpdateTexts>());

  // The notifier is moved away by this call and must not be used after it.
  RegisterClientComponents(*resfw::Assets::componentRegistry(), std::move(notifier));
  MessageBox::InstallTemplate(std::make_shared<RegistryMessageBoxTemplate>());
}

}  // namespace hearth
