#include "hearth/client/ui_root.h"

#include <string>

#include "hearth/update/show_area.h"
#include "kiln/core/engine.h"
#include "kiln/ui/ui.h"

namespace hearth {

namespace {
constexpr int kUiLayer = 5;

kiln::GameObject* UiObject(kiln::Engine& engine, const char* name, kiln::GameObject* parent) {
  auto* go = engine.CreateGameObject<kiln::RectTransform>(name);
  go->SetLayer(kUiLayer);
  if (parent) go->transform()->SetParent(parent->transform(), false);
  return go;
}
}  // namespace

kiln::GameObject* EnsureUiRoot(kiln::Engine& engine) {
  if (!kiln::EventSystem::current(engine)) {
    kiln::GameObject* events = engine.CreateGameObject("EventSystem");
    events->AddComponent<kiln::EventSystem>();
    engine.DontDestroyOnLoad(events);
  }
  if (kiln::GameObject* area = engine.Find(kShowAreaPath))
    return area->transform()->root()->gameObject();
  kiln::GameObject* root = UiObject(engine, "UIRoot", nullptr);
  kiln::GameObject* canvas = UiObject(engine, "RootCanvas", root);
  canvas->AddComponent<kiln::Canvas>();
  // Laid out for 1280 × 720: on another screen the canvas scales so that this area fits
  // (Expand) and grows on the longer side, so fixed-width content (the update window's bar)
  // stays whole on a 4:3 screen and a wide one gets room at the sides.
  auto* scaler = canvas->AddComponent<kiln::CanvasScaler>();
  scaler->SetUiScaleMode(kiln::CanvasScaler::ScaleMode::ScaleWithScreenSize);
  scaler->SetReferenceResolution({1280, 720});
  scaler->SetScreenMatchMode(kiln::CanvasScaler::ScreenMatchMode::Expand);
  kiln::GameObject* area = UiObject(engine, "ShowArea", canvas);
  auto* rt = dynamic_cast<kiln::RectTransform*>(area->transform());
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({1, 1});
  rt->SetSizeDelta({0, 0});
  engine.DontDestroyOnLoad(root);
  return root;
}

}  // namespace hearth
