#include "hearth/ui/chat_link_listener.h"

#include <gtest/gtest.h>

#include <string>

#include "hearth/ui/cell_drag_target.h"
#include "hearth/ui/direction.h"
#include "hearth/ui/ui_prefab.h"
#include "kiln/bundle/assets.h"
#include "kiln/ui/widget_fixture.h"

namespace hearth {
namespace {

// A recycling list as the forwarder sees it: only its dragging-cell mark.
class GridView : public kiln::Component, public CellDragTarget {};

// A 300 × 300 list at (100, 100) whose content hangs from its top-left corner; its first cell
// (a button, 300 × 100 at the top of a vertical list, at the left of a horizontal one) has a
// sideways scroll rect of its own over a row, and on the row a 100 × 50 element (screen 120..220 ×
// 320..370 in a vertical list) carries the listener.
class ChatLinkListenerTest : public kiln::test::WidgetTest {
 protected:
  void MakeList(e_Direction direction, bool withGrid = true) {
    const bool vertical = direction == e_Direction::Vertical;
    kiln::GameObject* list = Box(canvas, {100, 100}, {300, 300}, "list");
    scroll = list->AddComponent<kiln::ScrollRect>();
    scroll->horizontal = !vertical;
    scroll->vertical = vertical;
    scroll->inertia = false;
    scroll->movementType = kiln::ScrollRect::MovementType::Unrestricted;
    if (withGrid) grid = list->AddComponent<GridView>();
    content = Rt(Box(list, {0, 0}, vertical ? kiln::Vector2{300, 1000} : kiln::Vector2{1000, 300},
                     "content"));
    content->SetAnchorMin({0, 1});
    content->SetAnchorMax({0, 1});
    content->SetPivot({0, 1});
    content->SetAnchoredPosition({0, 0});
    scroll->SetContent(content);

    cell = Box(content, {0, vertical ? 900.f : 0.f}, {300, 100}, "cell");
    cell->AddComponent<kiln::Button>()->onClick.AddListener([this] { ++cellClicks; });
    auto* cellScroll = cell->AddComponent<kiln::ScrollRect>();
    cellScroll->vertical = false;
    cellScroll->inertia = false;
    row = Rt(Box(cell, {0, 0}, {300, 100}, "row"));
    cellScroll->SetContent(row);
    kiln::GameObject* link = Box(row, {20, 20}, {100, 50}, "link");
    listener = link->AddComponent<ChatLinkListener>();
    listener->cell = cell;
  }

  void Drag(kiln::Vector2 from, kiln::Vector2 by) {
    Press(from);
    const kiln::Vector2 start = from + kiln::Vector2{by.x > 0 ? 10.f : 0, by.y > 0 ? 10.f : 0};
    MoveTo(start);  // past the threshold: the drag begins here
    MoveTo(start + by);
  }

  kiln::ScrollRect* scroll = nullptr;
  GridView* grid = nullptr;
  kiln::RectTransform* content = nullptr;
  kiln::RectTransform* row = nullptr;
  kiln::GameObject* cell = nullptr;
  ChatLinkListener* listener = nullptr;
  int cellClicks = 0;
};

TEST_F(ChatLinkListenerTest, TheListIsTheSecondScrollRectUpTheTreeAndItsGridIsFound) {
  MakeList(e_Direction::Vertical);
  EXPECT_EQ(listener->Scroll.get(), scroll);  // not the cell's own, which is nearer
  EXPECT_EQ(listener->thisCirScrollRect.get(), grid);

  // With a single scroll rect above it (the cell's own) there is no list: drags go nowhere.
  kiln::GameObject* other = Box(canvas, {500, 100}, {100, 100}, "other");
  other->AddComponent<kiln::ScrollRect>();
  other->AddComponent<GridView>();
  auto* alone = Box(other, {0, 0}, {10, 10}, "alone")->AddComponent<ChatLinkListener>();
  EXPECT_EQ(alone->Scroll.get(), nullptr);
  EXPECT_EQ(alone->thisCirScrollRect.get(), nullptr);
  // A scroll rect set before creation (as a prefab does) is kept, and its grid is found.
  auto* go = engine.CreateGameObject<kiln::RectTransform>("preset");
  go->transform()->SetParent(other->transform(), false);
  go->SetActive(false);
  auto* preset = go->AddComponent<ChatLinkListener>();
  preset->Scroll = scroll;
  go->SetActive(true);
  EXPECT_EQ(preset->Scroll.get(), scroll);
  EXPECT_EQ(preset->thisCirScrollRect.get(), grid);
}

TEST_F(ChatLinkListenerTest, ATapOnTheElementIsTakenAndOneBesideItClicksTheCell) {
  MakeList(e_Direction::Vertical);
  Tap({170, 345});  // on the element: its click handler takes the click and does nothing
  EXPECT_EQ(cellClicks, 0);
  EXPECT_EQ(content->anchoredPosition(), kiln::Vector2(0, 0));
  EXPECT_EQ(grid->draggingCell.get(), nullptr);
  Tap({300, 385});  // on the cell outside the element
  EXPECT_EQ(cellClicks, 1);
  Tap({170, 345});
  EXPECT_EQ(cellClicks, 1);
}

TEST_F(ChatLinkListenerTest, ADragStartingOnTheElementScrollsTheListInsteadOfClicking) {
  MakeList(e_Direction::Vertical);
  Drag({170, 330}, {0, 40});
  EXPECT_TRUE(scroll->dragging());
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 40);
  EXPECT_EQ(grid->draggingCell.get(), cell);  // the list keeps the dragged cell
  Release();
  EXPECT_FALSE(scroll->dragging());
  EXPECT_EQ(grid->draggingCell.get(), nullptr);
  EXPECT_EQ(cellClicks, 0);
  EXPECT_EQ(row->anchoredPosition(), kiln::Vector2(0, 0));  // the cell's own view stays
  // The element moved up with the list: a tap at its new place is still taken by it.
  Tap({170, 385});
  EXPECT_EQ(cellClicks, 0);
}

TEST_F(ChatLinkListenerTest, TheListScrollsAlongItsDirectionOnly) {
  struct Case {
    e_Direction direction;
    kiln::Vector2 moved;  // content after a drag of (30, 40)
  } cases[] = {
      {e_Direction::Vertical, {0, 40}},
      {e_Direction::Horizontal, {30, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.direction));
    MakeList(c.direction);
    // The element's place on the screen: the cell sits at the content's left or top.
    const kiln::Vector2 on =
        c.direction == e_Direction::Vertical ? kiln::Vector2{170, 330} : kiln::Vector2{170, 130};
    Drag(on, {30, 40});
    EXPECT_EQ(content->anchoredPosition(), c.moved);
    EXPECT_EQ(grid->draggingCell.get(), cell);
    Release();
    EXPECT_EQ(grid->draggingCell.get(), nullptr);
    EXPECT_EQ(cellClicks, 0);
    EXPECT_EQ(row->anchoredPosition(), kiln::Vector2(0, 0));
    engine.Destroy(scroll->gameObject());
    Frame();
  }
}

TEST_F(ChatLinkListenerTest, WhileDownDragsAreNotPassedOnButBeginAndEndAre) {
  MakeList(e_Direction::Vertical);
  listener->isDown = true;
  Drag({170, 330}, {0, 40});
  EXPECT_TRUE(scroll->dragging());  // the begin went through
  EXPECT_EQ(content->anchoredPosition(), kiln::Vector2(0, 0));
  EXPECT_EQ(grid->draggingCell.get(), nullptr);
  grid->draggingCell = cell;
  Release();
  EXPECT_FALSE(scroll->dragging());
  EXPECT_EQ(grid->draggingCell.get(), nullptr);  // the end clears the mark all the same
  EXPECT_EQ(cellClicks, 0);
}

TEST_F(ChatLinkListenerTest, WithoutAListOrGridDragsChangeNothing) {
  MakeList(e_Direction::Vertical, /*withGrid=*/false);
  EXPECT_EQ(listener->thisCirScrollRect.get(), nullptr);
  Drag({170, 330}, {0, 40});
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 40);  // the list still scrolls
  Release();
  listener->Scroll = {};
  Drag({170, 370}, {0, 40});
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 40);
  Release();
  EXPECT_EQ(cellClicks, 0);
}

TEST_F(ChatLinkListenerTest, APrefabNamesTheListAndTheCellByPathUp) {
  kiln::ComponentRegistry registry;
  RegisterUiComponents(registry);
  kiln::TreeAsset prefab("List", kiln::AssetType::Prefab, R"({"name": "list",
    "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0],
        "pivot": [0, 0], "sizeDelta": [300, 300], "anchoredPosition": [100, 100]}},
      {"type": "Image"},
      {"type": "ScrollRect", "fields": {"content": "content", "horizontal": false,
        "inertia": false, "movementType": "Unrestricted"}}],
    "children": [
      {"name": "content", "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1],
          "pivot": [0, 1], "sizeDelta": [300, 1000]}}],
       "children": [
        {"name": "cell", "components": [
          {"type": "RectTransform", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1],
            "pivot": [0, 1], "sizeDelta": [300, 100]}},
          {"type": "Image"}, {"type": "Button"}],
         "children": [
          {"name": "link", "components": [
            {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0],
              "pivot": [0, 0], "sizeDelta": [100, 50], "anchoredPosition": [20, 20]}},
            {"type": "Image"},
            {"type": "ChatLinkListener", "fields": {"Scroll": "../../..", "cell": "..",
              "isDown": false}}]}]}]}]})");
  kiln::GameObject* root = InstantiateUiPrefab(engine, registry, prefab, canvas->transform());
  ASSERT_NE(root, nullptr);
  auto* link =
      root->transform()->Find("content/cell/link")->gameObject()->GetComponent<ChatLinkListener>();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Scroll.get(), root->GetComponent<kiln::ScrollRect>());
  EXPECT_EQ(link->cell.get(), root->transform()->Find("content/cell")->gameObject());
  auto* button = link->cell.get()->GetComponent<kiln::Button>();
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });
  Drag({170, 330}, {0, 40});
  Release();
  EXPECT_FLOAT_EQ(
      static_cast<kiln::RectTransform*>(root->transform()->Find("content"))->anchoredPosition().y,
      40);
  EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace hearth
