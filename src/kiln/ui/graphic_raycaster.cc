#include "kiln/ui/graphic_raycaster.h"

#include <algorithm>
#include <cmath>

#include "kiln/core/engine.h"
#include "kiln/render/camera.h"
#include "kiln/ui/canvas.h"
#include "kiln/ui/event_handlers.h"
#include "kiln/ui/graphic.h"
#include "kiln/ui/rect_transform.h"

namespace kiln::graphic_raycaster {

namespace {

bool SortsAlone(const Canvas& c) {
  return c.isRootCanvas() || c.overrideSorting();
}

// As the canvas renderer builds it: most UI objects are only moved.
Matrix4x4 Child(const Matrix4x4& parent, const Transform& node) {
  const Vector3 t = node.localPosition();
  if (node.localRotation() == Quaternion::identity() && node.localScale() == Vector3::one()) {
    Matrix4x4 m = parent;
    for (int row = 0; row < 3; ++row)
      m(row, 3) += parent(row, 0) * t.x + parent(row, 1) * t.y + parent(row, 2) * t.z;
    return m;
  }
  return parent * Matrix4x4::TRS(t, node.localRotation(), node.localScale());
}

// The screen point in the rectangle's local plane; false when the ray misses the plane.
bool LocalPoint(const Matrix4x4& m, Vector2 screen, const Camera* camera, Vector2& local) {
  if (!camera && m(0, 1) == 0 && m(1, 0) == 0 && m(0, 2) == 0 && m(1, 2) == 0 && m(0, 0) != 0 &&
      m(1, 1) != 0) {
    // Unrotated under an overlay: the ray along z meets the plane at the screen point.
    local = {(screen.x - m(0, 3)) / m(0, 0), (screen.y - m(1, 3)) / m(1, 1)};
    return true;
  }
  Vector3 origin{screen.x, screen.y, 0}, direction{0, 0, 1};
  if (camera) camera->ScreenPointToRay(screen, origin, direction);
  const Matrix4x4 inv = m.inverse();
  const Vector3 o = inv.MultiplyPoint3x4(origin), d = inv.MultiplyVector(direction);
  if (std::fabs(d.z) < 1e-9f) return false;
  const float t = -o.z / d.z;
  local = {o.x + d.x * t, o.y + d.y * t};
  return true;
}

bool PassesFilters(const Graphic& g, Vector2 screen, const Camera* camera) {
  for (Transform* t = g.transform(); t; t = t->parent()) {
    bool stop = false;
    for (const auto& component : t->gameObject()->components()) {
      Component* c = component.get();
      if (auto* f = dynamic_cast<ICanvasRaycastFilter*>(c)) {
        if (c->isActiveAndEnabled() && !f->IsRaycastLocationValid(screen, camera)) return false;
      } else if (auto* canvas = dynamic_cast<Canvas*>(c)) {
        stop |= canvas->enabled() && SortsAlone(*canvas);
      }
    }
    if (stop) return true;
  }
  return true;
}

struct Group {
  const Canvas* canvas;
  Camera* camera;
  int order;
  size_t walkIndex;
  std::vector<RaycastResult> hits;  // drawing order
};

class Walker {
 public:
  Walker(Vector2 screen) : screen_(screen) {}

  void Walk(Transform* node, const Matrix4x4& parent, int group) {
    GameObject* go = node->gameObject();
    if (!go->activeSelf()) return;
    const Matrix4x4 m = Child(parent, *node);
    const auto& components = go->components();
    if (components.size() > 1) {
      // The canvas comes first: a canvas that sorts on its own starts a group, and the
      // graphics of its object belong to it.
      for (const auto& component : components)
        if (auto* canvas = dynamic_cast<Canvas*>(component.get());
            canvas && canvas->enabled() && SortsAlone(*canvas)) {
          group = static_cast<int>(groups_.size());
          groups_.push_back(
              {canvas, canvas->renderCamera(), canvas->renderOrder(), groups_.size(), {}});
          break;
        }
      if (group >= 0)
        for (const auto& component : components)
          if (auto* g = dynamic_cast<Graphic*>(component.get())) Test(*g, m, groups_[group]);
    }
    for (Transform* child : node->children()) Walk(child, m, group);
  }

  std::vector<Group>& groups() { return groups_; }

 private:
  void Test(Graphic& g, const Matrix4x4& m, Group& group) {
    const int depth = depth_++;
    if (!g.enabled() || !g.raycastTarget()) return;
    auto* rt = dynamic_cast<RectTransform*>(g.transform());
    if (!rt) return;
    Vector2 local;
    if (!LocalPoint(m, screen_, group.camera, local)) return;
    const Rect r = rt->rect();
    if (local.x < r.xMin() || local.x > r.xMax() || local.y < r.yMin() || local.y > r.yMax())
      return;
    if (!PassesFilters(g, screen_, group.camera)) return;
    RaycastResult hit;
    hit.gameObject = g.gameObject();
    hit.graphic = &g;
    hit.sortingOrder = group.order;
    hit.depth = depth;
    hit.screenPosition = screen_;
    hit.camera = group.camera;
    group.hits.push_back(std::move(hit));
  }

  Vector2 screen_;
  int depth_ = 0;
  std::vector<Group> groups_;
};

}  // namespace

void RaycastAll(Engine& engine, Vector2 screen, std::vector<RaycastResult>& results) {
  results.clear();
  Walker walker(screen);
  auto walkScene = [&](const Scene* scene) {
    if (!scene) return;
    for (GameObject* root : scene->GetRootGameObjects())
      walker.Walk(root->transform(), Matrix4x4::identity(), -1);
  };
  SceneManager& scenes = engine.scenes();
  for (int i = 0; i < scenes.sceneCount(); ++i) walkScene(scenes.GetSceneAt(i));
  walkScene(scenes.persistentScene());

  std::vector<Group>& groups = walker.groups();
  // Topmost first: overlays over camera canvases, higher render order first, later first.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    const bool overlayA = !a.camera, overlayB = !b.camera;
    if (overlayA != overlayB) return overlayA;
    if (a.order != b.order) return a.order > b.order;
    return a.walkIndex > b.walkIndex;
  });
  for (Group& g : groups)
    for (auto it = g.hits.rbegin(); it != g.hits.rend(); ++it) results.push_back(std::move(*it));
}

}  // namespace kiln::graphic_raycaster
