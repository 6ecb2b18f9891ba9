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
  if (kiln::GameObject* area = engine.Find(kShowAreaPath))
    return area->transform()->root()->gameObject();
  kiln::GameObject* root = UiObject(engine, "UIRoot", nullptr);
  kiln::GameObject* canvas = UiObject(engine, "RootCanvas", root);
  canvas->AddComponent<kiln::Canvas>();
  kiln::GameObject* area = UiObject(engine, "ShowArea", canvas);
  auto* rt = dynamic_cast<kiln::RectTransform*>(area->transform());
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({1, 1});
  rt->SetSizeDelta({0, 0});
  engine.DontDestroyOnLoad(root);
  return root;
}

}  // namespace hearth
