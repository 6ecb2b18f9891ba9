#include "kiln/ui/dropdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiln/ui/dropdown_fixture.h"

namespace kiln {
namespace {

class DropdownTest : public test::DropdownTest {
 protected:
  int ActiveToggles() const { return static_cast<int>(engine.FindObjectsOfType<Toggle>().size()); }
};

TEST_F(DropdownTest, AClickOpensTheListAndAnItemChoosesAndCloses) {
  auto* d = MakeDropdown<Dropdown>({"zero", "one", "two", "three", "four"});
  std::vector<int> log;
  d->onValueChanged.AddListener([&](const int& v) { log.push_back(v); });
  EXPECT_EQ(d->captionText()->text(), "zero");
  Frame();
  EXPECT_EQ(ActiveToggles(), 0);  // the template is not seen

  Tap({180, 415});
  ASSERT_TRUE(d->IsExpanded());
  EXPECT_EQ(d->list()->name(), "Dropdown List");
  EXPECT_TRUE(d->list()->activeInHierarchy());
  ASSERT_NE(d->blocker(), nullptr);
  const std::vector<Toggle*> items = d->itemToggles();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(ActiveToggles(), 5);
  EXPECT_EQ(items[3]->gameObject()->name(), "Item 3: three");
  EXPECT_EQ(items[3]->transform()->Find("Item Label")->gameObject()->GetComponent<Text>()->text(),
            "three");
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->isOn(), i == 0) << i;
  // The list shrinks to its five items of 20 and stacks them down from the top.
  EXPECT_FLOAT_EQ(static_cast<RectTransform*>(d->list()->transform())->rect().height, 100);
  const auto corners = static_cast<RectTransform*>(items[3]->transform())->GetWorldCorners();
  EXPECT_FLOAT_EQ(corners[1].y, 340);  // the top of the fourth item
  EXPECT_FLOAT_EQ(corners[0].y, 320);

  Tap({180, 330});  // the fourth item
  EXPECT_FALSE(d->IsExpanded());
  EXPECT_EQ(d->value(), 3);
  EXPECT_EQ(log, std::vector<int>{3});
  EXPECT_EQ(d->captionText()->text(), "three");
  Frame();
  EXPECT_EQ(ActiveToggles(), 0);  // list and blocker are gone

  // Open again: the chosen item is on; a click beside the list only closes it.
  Tap({180, 415});
  ASSERT_TRUE(d->IsExpanded());
  EXPECT_TRUE(d->itemToggles()[3]->isOn());
  Tap({600, 100});
  EXPECT_FALSE(d->IsExpanded());
  Tap({180, 330});  // the list is gone: nothing is chosen
  EXPECT_EQ(d->value(), 3);
  Frame();
  EXPECT_FALSE(d->IsExpanded());
  EXPECT_EQ(log, std::vector<int>{3});

  // Clicking the chosen item keeps it chosen and closes the list.
  Tap({180, 415});
  Tap({180, 330});
  EXPECT_FALSE(d->IsExpanded());
  EXPECT_EQ(d->value(), 3);
  EXPECT_EQ(log, std::vector<int>{3});
}

TEST_F(DropdownTest, ValuesAreClampedAndAClosedOrDisabledDropdownStaysShut) {
  auto* d = MakeDropdown<Dropdown>({"a", "b"});
  std::vector<int> log;
  d->onValueChanged.AddListener([&](const int& v) { log.push_back(v); });
  d->SetValue(7);
  EXPECT_EQ(d->value(), 1);
  d->SetValue(-2);
  EXPECT_EQ(d->value(), 0);
  d->SetValueWithoutNotify(1);
  EXPECT_EQ(log, (std::vector<int>{1, 0}));
  EXPECT_EQ(d->captionText()->text(), "b");
  d->ClearOptions();
  EXPECT_EQ(d->captionText()->text(), "");

  d->SetOptions({{"x", nullptr}});
  d->SetInteractable(false);
  Tap({180, 415});
  EXPECT_FALSE(d->IsExpanded());
  // Without a template there is nothing to open.
  d->SetInteractable(true);
  d->SetTemplate(nullptr);
  d->Show();
  EXPECT_FALSE(d->IsExpanded());
}

}  // namespace
}  // namespace kiln
