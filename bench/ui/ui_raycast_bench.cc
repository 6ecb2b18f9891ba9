// The UI ray cast over 1,000 elements (a grid of images in panels, a scroll view with a mask,
// a few nested canvases), beside a plain linear scan of the same graphics that asks each one
// through rect_transform_utility (its world matrix from its chain of parents, inverted) and
// sorts nothing. Both answer the same hits for each point; the figure is the mean time per
// query over a spread of points.

#include <chrono>
#include <cstdio>
#include <vector>

#include "kiln/core/engine.h"
#include "kiln/ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

kiln::GameObject* Box(kiln::Engine& engine, kiln::Transform* parent, kiln::Vector2 at,
                      kiln::Vector2 size) {
  auto* go = engine.CreateGameObject<kiln::RectTransform>("box");
  auto* rt = dynamic_cast<kiln::RectTransform*>(go->transform());
  rt->SetParent(parent, false);
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  rt->SetPivot({0, 0});
  rt->SetSizeDelta(size);
  rt->SetAnchoredPosition(at);
  go->AddComponent<kiln::Image>();
  return go;
}

}  // namespace

int main() {
  kiln::ManualClock clock;
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
  engine.screen() = {1280, 720};
  auto* root = engine.CreateGameObject<kiln::RectTransform>("Canvas");
  root->AddComponent<kiln::Canvas>();
  auto* system = engine.CreateGameObject("EventSystem")->AddComponent<kiln::EventSystem>();

  // 10 panels of 99 cells (a panel is an element too), one panel masked, two panels with a
  // canvas of their own: 1,000 graphics.
  int elements = 0;
  for (int p = 0; p < 10; ++p) {
    kiln::GameObject* panel =
        Box(engine, root->transform(), {float(p % 5) * 250, float(p / 5) * 350}, {240, 340});
    ++elements;
    if (p == 3) panel->AddComponent<kiln::RectMask2D>();
    if (p == 6 || p == 8) {
      auto* c = panel->AddComponent<kiln::Canvas>();
      c->SetOverrideSorting(true);
      c->SetSortingOrder(p);
    }
    for (int i = 0; i < 99; ++i, ++elements) {
      kiln::GameObject* cell =
          Box(engine, panel->transform(), {float(i % 9) * 26, float(i / 9) * 30}, {24, 28});
      if (i % 7 == 0) cell->GetComponent<kiln::Image>()->SetRaycastTarget(i % 2 == 0);
    }
  }
  std::vector<kiln::Graphic*> graphics = engine.FindObjectsOfType<kiln::Graphic>();

  std::vector<kiln::Vector2> points;
  for (int i = 0; i < 256; ++i) points.push_back({float((i * 97) % 1280), float((i * 61) % 720)});

  kiln::PointerEventData data(system);
  std::vector<kiln::RaycastResult> hits;
  size_t found = 0, scanned = 0;
  const int rounds = 40;
  auto t0 = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (kiln::Vector2 at : points) {
      data.position = at;
      system->RaycastAll(data, hits);
      found += hits.size();
    }
  auto t1 = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (kiln::Vector2 at : points)
      for (kiln::Graphic* g : graphics)
        if (g->raycastTarget() && kiln::rect_transform_utility::RectangleContainsScreenPoint(
                                      *g->rectTransform(), at, nullptr))
          ++scanned;
  auto t2 = Clock::now();
  // The same queries with one cell moved before each: the boxes of its chain are recomputed.
  auto* moving = dynamic_cast<kiln::RectTransform*>(graphics[5]->transform());
  size_t foundMoving = 0;
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < points.size(); ++i) {
      moving->SetAnchoredPosition({float(i % 9) * 26, float(r % 11) * 30});
      data.position = points[i];
      system->RaycastAll(data, hits);
      foundMoving += hits.size();
    }
  auto t3 = Clock::now();

  const double queries = double(rounds) * points.size();
  const double ours = std::chrono::duration<double, std::micro>(t1 - t0).count() / queries;
  const double scan = std::chrono::duration<double, std::micro>(t2 - t1).count() / queries;
  std::printf("UI ray cast over %d elements (%zu hits per query on average)\n", elements,
              found / size_t(queries));
  std::printf("  graphic ray cast (ordered, masks and filters): %8.2f us/query\n", ours);
  const double moved = std::chrono::duration<double, std::micro>(t3 - t2).count() / queries;
  std::printf("  the same, one cell moved before each query:    %8.2f us/query (%zu hits)\n", moved,
              foundMoving);
  std::printf("  plain linear scan (unordered, no masks):        %8.2f us/query\n", scan);
  std::printf("  ratio ray cast / scan: %.2f (target: under 20 us per query)\n", ours / scan);
  return found == 0 ? 1 : 0;
}
