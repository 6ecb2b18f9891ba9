/*
 * Turns touches of finger 0 into button clicks. Pump, subscribed to the engine's earlyUpdate,
 * remembers the button under the point where a touch began and clicks it if ButtonAt finds the
 * same one where the touch ended.
 */
#include "hearth/window_clicks.h"

#include <algorithm>
#include <vector>

#include "kiln/core/engine.h"
#include "kiln/ui/ui.h"

namespace hearth::cli {

namespace {

bool SortsAlone(const kiln::Canvas& c) {
  return c.isRootCanvas() || c.overrideSorting();
}

// Goes depth first and overwrites `top` at each hit, so the last one drawn wins. An inactive
// object cuts off its subtree, and so does a nested canvas that sorts alone, because ButtonAt
// walks that one as its own group.
void Walk(kiln::Transform* node, const kiln::Canvas& group, kiln::Vector2 at, kiln::Graphic*& top) {
  kiln::GameObject* go = node->gameObject();
  if (!go->activeSelf()) return;
  if (node != group.transform())
    if (auto* c = go->GetComponent<kiln::Canvas>(); c && c->enabled() && SortsAlone(*c)) return;
  for (kiln::Graphic* g : go->GetComponents<kiln::Graphic>())
    if (g->enabled() && g->raycastTarget() && g->rectTransform() &&
        kiln::rect_transform_utility::RectangleContainsScreenPoint(*g->rectTransform(), at,
                                                                   group.renderCamera()))
      top = g;
  for (kiln::Transform* child : node->children()) Walk(child, group, at, top);
}

kiln::Button* ButtonAt(kiln::Engine& engine, kiln::Vector2 at) {
  std::vector<kiln::Canvas*> groups;
  for (kiln::Canvas* c : engine.FindObjectsOfType<kiln::Canvas>())
    if (c->enabled() && SortsAlone(*c)) groups.push_back(c);
  // Camera canvases draw before the overlays, each set in render order.
  std::stable_sort(groups.begin(), groups.end(), [](const kiln::Canvas* a, const kiln::Canvas* b) {
    const bool overlayA = !a->renderCamera(), overlayB = !b->renderCamera();
    // With a camera canvas as a and an overlay as b this is true, so a goes first whatever the
    // render orders.
    if (overlayA != overlayB) return overlayB;
    return a->renderOrder() < b->renderOrder();
  });
  kiln::Graphic* top = nullptr;
  for (kiln::Canvas* g : groups) Walk(g->transform(), *g, at, top);
  // The nearest button decides: one that is not interactable gives null and does not pass the
  // press further up.
  for (kiln::Transform* t = top ? top->transform() : nullptr; t; t = t->parent())
    if (auto* b = t->gameObject()->GetComponent<kiln::Button>())
      return b->IsInteractable() ? b : nullptr;
  return nullptr;
}

}  // namespace

WindowClicks::WindowClicks(kiln::Engine& engine)
    : engine_(engine), hook_(engine.earlyUpdate.Subscribe([this] { Pump(); })) {}

void WindowClicks::Pump() {
  for (const kiln::Touch& t : engine_.input().touches()) {
    if (t.fingerId != 0) continue;
    if (t.phase == kiln::TouchPhase::Began) {
      pressed_ = kiln::Weak<kiln::Button>(ButtonAt(engine_, t.position));
    } else if (t.phase == kiln::TouchPhase::Ended) {
      kiln::Button* pressed = pressed_.get();
      // Cleared before Click, so the button's handlers run with no press left over.
      pressed_.reset();
      if (pressed && ButtonAt(engine_, t.position) == pressed) pressed->Click();
    } else if (t.phase == kiln::TouchPhase::Canceled) {
      pressed_.reset();
    }
  }
}

}  // namespace hearth::cli
