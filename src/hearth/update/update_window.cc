/*
 * Builds and opens the window that shows update progress. OpenUpdateWindow gets the tree from the
 * assets object, binds the window, then places it and scales its background. On Start the window
 * registers as listener, loads its background bundle and applies the configured logo flag;
 * OnDestroy unloads the bundle and gives up the registration. The message, progress and version
 * handlers skip their work when the element they write to is gone. The children "bg" and "logo"
 * are found by name, so a template must keep those names.
 */
#include "hearth/update/update_window.h"

#include <regex>

#include "hearth/config/env_config.h"
#include "hearth/runtime/runtime.h"
#include "hearth/update/show_area.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine.h"
#include "kiln/ui/ui.h"

namespace hearth {

namespace {

kiln::RectTransform* Rect(kiln::GameObject* go) {
  return dynamic_cast<kiln::RectTransform*>(go->transform());
}

kiln::GameObject* Child(kiln::Engine& engine, kiln::GameObject* parent, const char* name) {
  auto* go = engine.CreateGameObject<kiln::RectTransform>(name);
  go->SetLayer(5);
  if (parent) go->transform()->SetParent(parent->transform(), false);
  return go;
}

// Both anchors sit on one point, so the size delta is the object's own size rather than an offset
// from its parent's.
void Place(kiln::GameObject* go, kiln::Vector2 anchor, kiln::Vector2 pivot, kiln::Vector2 at,
           kiln::Vector2 size) {
  auto* rt = Rect(go);
  rt->SetAnchorMin(anchor);
  rt->SetAnchorMax(anchor);
  rt->SetPivot(pivot);
  rt->SetSizeDelta(size);
  rt->SetAnchoredPosition(at);
}

kiln::Text* AddText(kiln::GameObject* go, const std::shared_ptr<kiln::Font>& font, int size,
                    kiln::TextAnchor alignment) {
  auto* t = go->AddComponent<kiln::Text>();
  t->SetFont(font);
  t->SetFontSize(size);
  t->SetAlignment(alignment);
  t->SetRaycastTarget(false);
  return t;
}

}  // namespace

kiln::GameObject* UpdateWindowAssets::LoadTemplate(kiln::Engine& engine) {
  return BuildUpdateWindowTree(engine);
}

void UpdateWindow::Bind(UpdateWindowBinding binding) {
  binding_ = std::move(binding);
  // With no assets given the base class stands in, so code that runs after a Bind can use the
  // pointer unchecked.
  if (!binding_.assets) binding_.assets = std::make_shared<UpdateWindowAssets>();
}

void UpdateWindow::Start() {
  // A window that was not opened through OpenUpdateWindow may have no binding yet; the default one
  // has no listener hooks, so it registers nowhere.
  if (!binding_.assets) Bind({});
  auto& s = binding_;
  if (s.setListener) s.setListener(this);
  if (auto* bar = progressBar.get()) bar->SetFillAmount(0);

  auto config = EnvConfig::Instance();
  const std::string path = BackgroundPath(config ? config->package : 0);
  // The request stays in a member so that OnDestroy can unload it; a null request leaves the
  // picture as the template set it.
  request = s.assets->LoadBundle(path);
  if (request)
    if (auto* image = bg.get()) image->SetSprite(request->LoadSprite(BackgroundAssetName(path)));

  if (auto flag = LogoFlag(config ? config->otherParam : std::string()))
    if (kiln::Transform* logo = transform()->Find("logo")) logo->gameObject()->SetActive(*flag);
}

void UpdateWindow::OnDestroy() {
  // Comes before the runtime check, so the bundle is unloaded at engine shutdown too.
  if (request) request->UnloadNow();
  request.reset();
  if (!Runtime::HasCurrent()) return;  // the engine is shutting down after the runtime
  auto& s = binding_;
  // Clears the slot only while it still holds this window, so a window that registered later isn't
  // cut off.
  if (s.setListener && s.listener && s.listener() == this) s.setListener(nullptr);
}

void UpdateWindow::OnMessage(const std::string& msg) {
  if (auto* t = progressText.get()) t->SetText(msg);
}

void UpdateWindow::OnProgress(float progress) {
  auto* bar = progressBar.get();
  if (!bar) return;
  // A progress of 0.25 gives a width of 316.5, and 1.5 is clamped to the full 1266.
  if (auto* rt = bar->rectTransform())
    rt->SetSizeDelta({kiln::math::Clamp01(progress) * kBarWidth, kBarHeight});
}

void UpdateWindow::OnVersion(const std::string& ver) {
  if (auto* t = version.get()) t->SetText("APP: 4.0    RES: " + ver);
}

std::shared_ptr<kiln::Asset> UpdateWindow::GetAsset(const std::string& path, kiln::AssetType type,
                                                    bool isAsync) {
  if (!binding_.assets) Bind({});
  auto asset = binding_.assets->LoadAsset(path, type, isAsync);
  if (!asset) Runtime::Current().log().Error("未找到" + path + "文件");
  return asset;
}

std::string BackgroundPath(std::int32_t package) {
  return "extra/" + std::to_string(package) + "/ui_dl_bg_01.jpg";
}

// Drops the folders and the last extension: "extra/3/ui_dl_bg_01.jpg" gives "ui_dl_bg_01".
std::string BackgroundAssetName(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = file.find_last_of('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

std::optional<bool> LogoFlag(const std::string& otherParam) {
  // Matches only the compact form, with no space after the colon and a comma or brace right after
  // the value: {"logo":false} gives false, {"logo": false} gives none.
  static const std::regex pattern("\"logo\":(true|false)[,}]");
  std::smatch m;
  if (!std::regex_search(otherParam, m, pattern) || m[1].length() == 0) return std::nullopt;
  return m[1].str() == "true";
}

kiln::GameObject* BuildUpdateWindowTree(kiln::Engine& engine, std::shared_ptr<kiln::Font> font) {
  // Lives until the return, so it spans the whole build, including the fields that Start reads.
  auto hold = engine.HoldLifecycle();
  auto* root = Child(engine, nullptr, "Updatewindow");
  auto* rootRect = Rect(root);
  rootRect->SetAnchorMin({0, 0});
  rootRect->SetAnchorMax({1, 1});
  rootRect->SetSizeDelta({0, 0});
  auto* window = root->AddComponent<UpdateWindow>();

  auto* bg = Child(engine, root, "bg");
  Place(bg, {.5f, .5f}, {.5f, .5f}, {0, 0}, {1280, 720});
  window->bg = bg->AddComponent<kiln::Image>();

  auto* logo = Child(engine, root, "logo");
  Place(logo, {0, 1}, {0, 1}, {40, -40}, {256, 128});
  logo->AddComponent<kiln::Image>()->SetRaycastTarget(false);

  auto* version = Child(engine, root, "version");
  Place(version, {1, 1}, {1, 1}, {-20, -10}, {400, 30});
  window->version = AddText(version, font, 20, kiln::TextAnchor::UpperRight);

  auto* track = Child(engine, root, "progress");
  Place(track, {.5f, 0}, {.5f, 0}, {0, 60}, {UpdateWindow::kBarWidth, UpdateWindow::kBarHeight});
  track->AddComponent<kiln::Image>()->SetRaycastTarget(false);
  auto* bar = Child(engine, track, "progressBar");
  // Anchor and pivot are at the left edge, so the bar starts at width 0 and grows to the right
  // inside its track.
  Place(bar, {0, .5f}, {0, .5f}, {0, 0}, {0, UpdateWindow::kBarHeight});
  // A plain picture: its width shows the progress, so the fill amount the window resets to 0
  // does not hide it (a filled image at 0 draws nothing).
  auto* barImage = bar->AddComponent<kiln::Image>();
  barImage->SetRaycastTarget(false);
  window->progressBar = barImage;

  auto* message = Child(engine, root, "progressText");
  Place(message, {.5f, 0}, {.5f, 0}, {0, 90}, {UpdateWindow::kBarWidth, 30});
  window->progressText = AddText(message, font, 22, kiln::TextAnchor::MiddleCenter);
  return root;
}

kiln::GameObject* OpenUpdateWindow(kiln::Engine& engine, float bgScale,
                                   UpdateWindowBinding binding) {
  // Filled in before LoadTemplate needs it; the window then gets the same object through Bind.
  if (!binding.assets) binding.assets = std::make_shared<UpdateWindowAssets>();
  kiln::GameObject* root = binding.assets->LoadTemplate(engine);
  if (!root) {
    Runtime::Current().log().Error("没有找到UpdateWindow预设");
    return nullptr;
  }
  if (auto* window = root->GetComponent<UpdateWindow>()) window->Bind(std::move(binding));
  PlaceUnderShowArea(engine, root);
  if (kiln::Transform* bg = root->transform()->Find("bg")) bg->SetLocalScale({bgScale, bgScale, 1});
  return root;
}

}  // namespace hearth
