#include "kiln/ui/graphic_raycaster.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <utility>

#include "kiln/core/engine.h"
#include "kiln/render/camera.h"
#include "kiln/ui/canvas.h"
#include "kiln/ui/event_handlers.h"
#include "kiln/ui/graphic.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/world_matrix.h"

namespace kiln::graphic_raycaster {

namespace {

bool SortsAlone(const Canvas& c) {
  return c.isRootCanvas() || c.overrideSorting();
}

bool AxisAligned(const Matrix4x4& m) {
  return m(0, 1) == 0 && m(1, 0) == 0 && m(0, 2) == 0 && m(1, 2) == 0 && m(0, 0) != 0 &&
         m(1, 1) != 0;
}

// The screen point in the rectangle's local plane; false when the ray misses the plane.
bool LocalPoint(const Matrix4x4& m, Vector2 screen, const Camera* camera, Vector2& local) {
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

// What a component is, by its dynamic type: one dynamic_cast per type and query instead of
// several per component.
class Kinds {
 public:
  enum : unsigned { kGraphic = 1, kCanvas = 2, kRect = 4 };
  unsigned Of(const Component& c) {
    const std::type_info* type = &typeid(c);
    for (const auto& [t, k] : known_)
      if (t == type) return k;
    unsigned k = (dynamic_cast<const Graphic*>(&c) ? kGraphic : 0) |
                 (dynamic_cast<const Canvas*>(&c) ? kCanvas : 0) |
                 (dynamic_cast<const RectTransform*>(&c) ? kRect : 0);
    known_.emplace_back(type, k);
    return k;
  }

 private:
  std::vector<std::pair<const std::type_info*, unsigned>> known_;
};

class Walker {
 public:
  explicit Walker(Vector2 screen) : screen_(screen) {}

  // `parentSize`: the size of the parent's rectangle (zero when it has none).
  void Walk(Transform* node, const Matrix4x4& parent, Vector2 parentSize, int group) {
    GameObject* go = node->gameObject();
    if (!go->activeSelf()) return;
    const Matrix4x4 m = ChildWorldMatrix(parent, *node);
    Vector2 size;
    const RectTransform* rt = nullptr;
    if (kinds_.Of(*node) & Kinds::kRect) {
      rt = static_cast<const RectTransform*>(node);
      const Vector2 span = rt->anchorMax() - rt->anchorMin();
      size = Vector2{parentSize.x * span.x, parentSize.y * span.y} + rt->sizeDelta();
    }
    // The transform comes first. A canvas that sorts on its own starts a group, and the
    // graphics of its object belong to it.
    const auto& components = go->components();
    const size_t n = components.size();
    for (size_t i = 1; i < n; ++i)
      if (kinds_.Of(*components[i]) & Kinds::kCanvas) {
        auto* canvas = static_cast<Canvas*>(components[i].get());
        if (canvas->enabled() && SortsAlone(*canvas)) {
          group = static_cast<int>(groups_.size());
          groups_.push_back(
              {canvas, canvas->renderCamera(), canvas->renderOrder(), groups_.size(), {}});
          break;
        }
      }
    if (group >= 0 && rt)
      for (size_t i = 1; i < n; ++i)
        if (kinds_.Of(*components[i]) & Kinds::kGraphic)
          Test(*static_cast<Graphic*>(components[i].get()), m, *rt, size, groups_[group]);
    for (Transform* child : node->children()) Walk(child, m, size, group);
  }

  std::vector<Group>& groups() { return groups_; }

 private:
  void Test(Graphic& g, const Matrix4x4& m, const RectTransform& rt, Vector2 size, Group& group) {
    const int depth = depth_++;
    if (!g.enabled() || !g.raycastTarget()) return;
    const Vector2 pivot = rt.pivot();
    const float x0 = -pivot.x * size.x, y0 = -pivot.y * size.y;
    if (!group.camera && AxisAligned(m)) {
      // Unrotated under an overlay: compare on the screen, without inverting anything.
      const float ax = m(0, 3) + m(0, 0) * x0, bx = ax + m(0, 0) * size.x;
      const float ay = m(1, 3) + m(1, 1) * y0, by = ay + m(1, 1) * size.y;
      if (screen_.x < std::min(ax, bx) || screen_.x > std::max(ax, bx) ||
          screen_.y < std::min(ay, by) || screen_.y > std::max(ay, by))
        return;
    } else {
      Vector2 local;
      if (!LocalPoint(m, screen_, group.camera, local)) return;
      const float x = local.x - x0, y = local.y - y0;
      if (x < 0 || x > size.x || y < 0 || y > size.y) return;
    }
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
  Kinds kinds_;
  std::vector<Group> groups_;
};

}  // namespace

void RaycastAll(Engine& engine, Vector2 screen, std::vector<RaycastResult>& results) {
  results.clear();
  Walker walker(screen);
  auto walkScene = [&](const Scene* scene) {
    if (!scene) return;
    for (GameObject* root : scene->GetRootGameObjects())
      walker.Walk(root->transform(), Matrix4x4::identity(), {}, -1);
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
