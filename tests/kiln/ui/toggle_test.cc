#include "kiln/ui/toggle.h"

#include <gtest/gtest.h>

#include <vector>

#include "kiln/ui/toggle_group.h"
#include "kiln/ui/widget_fixture.h"

namespace kiln {
namespace {

class ToggleTest : public test::WidgetTest {
 protected:
  // A toggle box at x = 100 × index with a check mark inside, logging its changes.
  Toggle* MakeToggle(int index, std::vector<bool>* log = nullptr) {
    GameObject* box = Box(canvas, {100.f * float(index), 0}, {80, 80}, "toggle");
    GameObject* check = Box(box, {20, 20}, {40, 40}, "check");
    auto* t = box->AddComponent<Toggle>();
    t->SetGraphic(check->GetComponent<Image>());
    if (log) t->onValueChanged.AddListener([log](const bool& on) { log->push_back(on); });
    return t;
  }
  void Click(int index) { Tap({100.f * float(index) + 30, 40}); }
};

TEST_F(ToggleTest, AClickFlipsItShowsTheCheckMarkAndReportsTheState) {
  std::vector<bool> log;
  Toggle* t = MakeToggle(0, &log);
  Frame();
  EXPECT_FALSE(t->graphic()->enabled());
  Click(0);  // on the check mark: the click goes up to the toggle
  EXPECT_TRUE(t->isOn());
  EXPECT_TRUE(t->graphic()->enabled());
  Click(0);
  EXPECT_FALSE(t->isOn());
  EXPECT_FALSE(t->graphic()->enabled());
  EXPECT_EQ(log, (std::vector<bool>{true, false}));

  t->SetIsOnWithoutNotify(true);
  t->SetIsOn(true);  // no change, no event
  t->SetInteractable(false);
  Click(0);
  EXPECT_TRUE(t->isOn());
  EXPECT_EQ(log.size(), 2u);
  // A press that leaves the toggle before the release does not click.
  t->SetInteractable(true);
  Press({30, 40});
  MoveTo({500, 500});
  Release();
  EXPECT_TRUE(t->isOn());
}

TEST_F(ToggleTest, AGroupKeepsOneOnAndRefusesSwitchOffUnlessAllowed) {
  auto* group = engine.CreateGameObject("group")->AddComponent<ToggleGroup>();
  std::vector<bool> a, b, c;
  Toggle* toggles[] = {MakeToggle(0, &a), MakeToggle(1, &b), MakeToggle(2, &c)};
  for (Toggle* t : toggles) t->SetGroup(group);
  Frame();
  // Enabled with none on, the group turns its first on.
  EXPECT_TRUE(toggles[0]->isOn());
  EXPECT_EQ(group->ActiveToggles(), std::vector<Toggle*>{toggles[0]});

  Click(2);
  EXPECT_FALSE(toggles[0]->isOn());
  EXPECT_TRUE(toggles[2]->isOn());
  EXPECT_FALSE(toggles[0]->graphic()->enabled());
  EXPECT_EQ(a, (std::vector<bool>{true, false}));
  EXPECT_EQ(c, (std::vector<bool>{true}));

  Click(2);  // the only one on stays on
  EXPECT_TRUE(toggles[2]->isOn());
  EXPECT_EQ(c.size(), 1u);

  group->SetAllowSwitchOff(true);
  Click(2);
  EXPECT_FALSE(group->AnyTogglesOn());
  Click(1);
  Click(0);
  EXPECT_EQ(group->ActiveToggles(), std::vector<Toggle*>{toggles[0]});
  EXPECT_EQ(b, (std::vector<bool>{true, false}));

  group->SetAllTogglesOff(false);
  EXPECT_FALSE(group->AnyTogglesOn());
  EXPECT_EQ(a.size(), 3u);  // without callbacks

  // A toggle that leaves the group is on its own again.
  toggles[1]->SetIsOn(true);
  toggles[1]->SetGroup(nullptr);
  toggles[0]->SetIsOn(true);
  EXPECT_TRUE(toggles[1]->isOn());
  EXPECT_EQ(group->toggles().size(), 2u);
}

}  // namespace
}  // namespace kiln
