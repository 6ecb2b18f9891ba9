#include "kiln/ui/graphic_raycaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
    unsigned k = (dynamic_cast<const Graphic*>(&c) ? unsigned{kGraphic} : 0u) |
                 (dynamic_cast<const Canvas*>(&c) ? unsigned{kCanvas} : 0u) |
                 (dynamic_cast<const RectTransform*>(&c) ? unsigned{kRect} : 0u);
    known_.emplace_back(type, k);
    return k;
  }

 private:
  std::vector<std::pair<const std::type_info*, unsigned>> known_;
};

// The screen box of graphics in a subtree under an overlay, and how many graphics it holds.
// `bounded` is false when a rectangle below is not axis-aligned on the screen (or lies under a
// camera), so the box cannot rule a point out.
struct Box {
  bool bounded = true;
  float xMin = INFINITY, yMin = INFINITY, xMax = -INFINITY, yMax = -INFINITY;
  int graphics = 0;

  void Add(const Box& b) {
    bounded &= b.bounded;
    xMin = std::min(xMin, b.xMin);
    yMin = std::min(yMin, b.yMin);
    xMax = std::max(xMax, b.xMax);
    yMax = std::max(yMax, b.yMax);
    graphics += b.graphics;
  }
};

class Walker {
 public:
  explicit Walker(Vector2 screen) : screen_(screen) {}

  // `parentSize`: the size of the parent's rectangle (zero when it has none). Answers the box
  // of the subtree's graphics.
  Box Walk(Transform* node, const Matrix4x4& parent, Vector2 parentSize, int group) {
    GameObject* go = node->gameObject();
    if (!go->activeSelf()) return {};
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
    // Every canvas below shares this one's root and so its camera: under an overlay the whole
    // subtree is compared on the screen, and a remembered box that misses the point skips it.
    const bool overlay = group >= 0 && !groups_[group].camera;
    RectTransform::RaycastBounds* cache = nullptr;
    if (overlay && rt) {
      cache = &rt->raycastBounds();
      if (cache->valid && cache->stamp == node->changeStamp() && cache->parentSize == parentSize &&
          std::memcmp(&cache->world, &m, sizeof(Matrix4x4)) == 0) {
        if (cache->bounded && (screen_.x < cache->xMin || screen_.x > cache->xMax ||
                               screen_.y < cache->yMin || screen_.y > cache->yMax)) {
          depth_ += cache->graphics;
          return FromCache(*cache);
        }
      }
    }
    Box box;
    if (group >= 0 && rt)
      for (size_t i = 1; i < n; ++i)
        if (kinds_.Of(*components[i]) & Kinds::kGraphic)
          box.Add(Test(*static_cast<Graphic*>(components[i].get()), m, *rt, size, groups_[group]));
    for (Transform* child : node->children()) box.Add(Walk(child, m, size, group));
    if (!overlay) box.bounded = false;
    if (cache) {
      cache->valid = true;
      cache->bounded = box.bounded;
      cache->stamp = node->changeStamp();
      cache->world = m;
      cache->parentSize = parentSize;
      cache->xMin = box.xMin;
      cache->yMin = box.yMin;
      cache->xMax = box.xMax;
      cache->yMax = box.yMax;
      cache->graphics = box.graphics;
    }
    return box;
  }

  std::vector<Group>& groups() { return groups_; }

 private:
  static Box FromCache(const RectTransform::RaycastBounds& c) {
    return {c.bounded, c.xMin, c.yMin, c.xMax, c.yMax, c.graphics};
  }

  // Records a hit; answers the graphic's box on the screen, computed as the test compares.
  Box Test(Graphic& g, const Matrix4x4& m, const RectTransform& rt, Vector2 size, Group& group) {
    const int depth = depth_++;
    const Vector2 pivot = rt.pivot();
    const float x0 = -pivot.x * size.x, y0 = -pivot.y * size.y;
    Box box;
    box.graphics = 1;
    const bool onScreen = !group.camera && AxisAligned(m);
    bool inside = false;
    if (onScreen) {
      // Unrotated under an overlay: compare on the screen, without inverting anything.
      const float ax = m(0, 3) + m(0, 0) * x0, bx = ax + m(0, 0) * size.x;
      const float ay = m(1, 3) + m(1, 1) * y0, by = ay + m(1, 1) * size.y;
      box.xMin = std::min(ax, bx);
      box.xMax = std::max(ax, bx);
      box.yMin = std::min(ay, by);
      box.yMax = std::max(ay, by);
      // A NaN corner cannot be ruled out by comparisons: such a box says nothing.
      box.bounded = !(std::isnan(ax) || std::isnan(bx) || std::isnan(ay) || std::isnan(by));
      inside = !(screen_.x < box.xMin || screen_.x > box.xMax || screen_.y < box.yMin ||
                 screen_.y > box.yMax);
    } else {
      box.bounded = false;
    }
    if (!g.enabled() || !g.raycastTarget()) return box;
    if (!onScreen) {
      Vector2 local;
      if (!LocalPoint(m, screen_, group.camera, local)) return box;
      const float x = local.x - x0, y = local.y - y0;
      inside = !(x < 0 || x > size.x || y < 0 || y > size.y);
    }
    if (!inside || !PassesFilters(g, screen_, group.camera)) return box;
    RaycastResult hit;
    hit.gameObject = g.gameObject();
    hit.graphic = &g;
    hit.sortingOrder = group.order;
    hit.depth = depth;
    hit.screenPosition = screen_;
    hit.camera = group.camera;
    group.hits.push_back(std::move(hit));
    return box;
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
