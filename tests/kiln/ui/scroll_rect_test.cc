#include "kiln/ui/scroll_rect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kiln/ui/toggle.h"
#include "kiln/ui/widget_fixture.h"

namespace kiln {
namespace {

// A 200 × 200 view at (100, 100) whose 200 × 600 content hangs from its top edge.
class ScrollRectTest : public test::WidgetTest {
 protected:
  ScrollRectTest() {
    view = Box(canvas, {100, 100}, {200, 200}, "view");
    scroll = view->AddComponent<ScrollRect>();
    GameObject* c = Box(view, {0, 0}, {200, 600}, "content");
    content = Rt(c);
    content->SetAnchorMin({0, 1});
    content->SetAnchorMax({0, 1});
    content->SetPivot({0, 1});
    content->SetAnchoredPosition({0, 0});
    scroll->SetContent(content);
    scroll->horizontal = false;
  }
  float y() const { return content->anchoredPosition().y; }
  // Presses at (200, from) and drags to `to` in one move past the threshold.
  void Drag(float from, float to) {
    Press({200, from});
    MoveTo({200, from + (to > from ? 10.f : -10.f)});  // the drag begins here
    MoveTo({200, to + (to > from ? 10.f : -10.f)});
  }

  GameObject* view;
  ScrollRect* scroll;
  RectTransform* content;
};

TEST_F(ScrollRectTest, ADragPastTheThresholdMovesTheContentWithThePointer) {
  Press({200, 200});
  MoveTo({200, 205});  // under the threshold: nothing moves
  EXPECT_EQ(y(), 0);
  EXPECT_FALSE(scroll->dragging());
  MoveTo({200, 215});
  EXPECT_TRUE(scroll->dragging());
  EXPECT_EQ(y(), 0);  // the drag starts where it began
  MoveTo({200, 315});
  EXPECT_FLOAT_EQ(y(), 100);
  MoveTo({260, 265});  // a vertical view ignores the sideways part
  EXPECT_FLOAT_EQ(y(), 50);
  EXPECT_EQ(content->anchoredPosition().x, 0);
  Release();
  EXPECT_FALSE(scroll->dragging());
}

TEST_F(ScrollRectTest, ADragThatStartsOnAToggleScrollsInsteadOfClicking) {
  GameObject* row = Box(content, {0, 500}, {200, 100}, "row");
  auto* toggle = row->AddComponent<Toggle>();
  scroll->inertia = false;
  Drag(230, 290);  // the press lands on the row (screen y 200..300)
  Release();
  EXPECT_FALSE(toggle->isOn());
  EXPECT_FLOAT_EQ(y(), 60);
  Tap({200, 280});  // the row moved up by 60: it is at 260..360
  EXPECT_TRUE(toggle->isOn());
}

TEST_F(ScrollRectTest, PastTheEdgeTheMovementTypeDecides) {
  struct Case {
    ScrollRect::MovementType type;
    float whileDragged;  // content y after a drag 100 down from the top
    float afterOneSecond;
  } cases[] = {
      {ScrollRect::MovementType::Unrestricted, -100, -100},
      // 100 over a 200 high view shows as 200 × (1 − 1 / (1 + 100 × 0.55 / 200)).
      {ScrollRect::MovementType::Elastic, -43.137f, 0},
      {ScrollRect::MovementType::Clamped, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    content->SetAnchoredPosition({0, 0});
    scroll->movementType = c.type;
    scroll->inertia = false;
    Drag(250, 150);
    EXPECT_NEAR(y(), c.whileDragged, 0.01);
    Release();
    float last = y();
    bool monotonic = true;
    for (int i = 0; i < 30; ++i) {
      Frame();
      monotonic &= y() >= last;
      last = y();
    }
    EXPECT_TRUE(monotonic) << "springs back without overshooting";
    EXPECT_NEAR(y(), c.afterOneSecond, 0.5);
  }
  // Clamped at the bottom end as well.
  content->SetAnchoredPosition({0, 0});
  Drag(150, 800);
  EXPECT_FLOAT_EQ(y(), 400);
  Release();
}

TEST_F(ScrollRectTest, AReleasedDragGlidesOnAndSlowsToAStop) {
  for (bool inertia : {true, false}) {
    SCOPED_TRACE(inertia);
    content->SetAnchoredPosition({0, 0});
    scroll->inertia = inertia;
    Press({200, 150});
    for (int i = 1; i <= 12; ++i) MoveTo({200, 150 + 10.f * float(i)});  // 300 px/s
    const float released = y();
    EXPECT_FLOAT_EQ(released, 110);
    Release();
    std::vector<float> steps;
    float last = y();
    for (int i = 0; i < 90; ++i) {
      Frame();
      steps.push_back(y() - last);
      last = y();
    }
    if (!inertia) {
      EXPECT_FLOAT_EQ(y(), released);
      continue;
    }
    EXPECT_GT(steps.front(), 5);  // still near the drag's speed
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_LE(steps[i], steps[i - 1] + 1e-4f);
    EXPECT_EQ(steps.back(), 0);  // stopped inside three seconds
    EXPECT_EQ(scroll->velocity().y, 0);
    EXPECT_GT(y(), released + 60);
    EXPECT_LT(y(), 400);
  }
  // A new press stops a glide.
  scroll->inertia = true;
  content->SetAnchoredPosition({0, 0});
  scroll->SetVelocity({0, 500});
  Frame();
  Press({200, 200});
  const float pressed = y();
  Frame();
  EXPECT_EQ(y(), pressed);
  Release();
}

TEST_F(ScrollRectTest, NormalizedPositionsAndValueChanged) {
  std::vector<Vector2> log;
  scroll->onValueChanged.AddListener([&](const Vector2& p) { log.push_back(p); });
  Frame();
  EXPECT_TRUE(log.empty());
  EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1);    // the top in view
  EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 0);  // no hidden width
  scroll->SetVerticalNormalizedPosition(0.25f);
  EXPECT_FLOAT_EQ(y(), 300);
  Frame();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FLOAT_EQ(log[0].y, 0.25f);
  Frame();
  EXPECT_EQ(log.size(), 1u);  // nothing changed
  scroll->SetNormalizedPosition({0, 0});
  EXPECT_FLOAT_EQ(y(), 400);
  // A content shorter than its view sits at its top.
  content->SetSizeDelta({200, 100});
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_NEAR(y(), 0, 0.5);

  // Scroll events move by the sensitivity; the wheel turned down moves the content up.
  content->SetSizeDelta({200, 600});
  content->SetAnchoredPosition({0, 0});
  scroll->scrollSensitivity = 20;
  PointerEventData wheel(system);
  wheel.scrollDelta = {0, -2};
  scroll->OnScroll(wheel);
  EXPECT_FLOAT_EQ(y(), 40);
}

}  // namespace
}  // namespace kiln
