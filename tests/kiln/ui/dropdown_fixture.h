#pragma once
// A drop-down as a layout would make it, on the widget fixture: a 160 × 30 box at (100, 400)
// with a caption, and an inactive template hanging below it (150 high: a scroll view with a
// masked viewport, its content, and one item of `itemHeight` with a toggle, a check mark and a
// label).

#include <string>
#include <vector>

#include "kiln/ui/widget_fixture.h"

namespace kiln::test {

class DropdownTest : public WidgetTest {
 protected:
  template <class D>
  D* MakeDropdown(const std::vector<std::string>& texts, float itemHeight = 20) {
    GameObject* box = Box(canvas, {100, 400}, {160, 30}, "dropdown");
    auto* d = box->AddComponent<D>();
    auto* caption = Box(box, {0, 0}, {160, 30}, "Label");
    caption->GetComponent<Image>()->SetEnabled(false);
    d->SetCaptionText(caption->AddComponent<Text>());

    GameObject* tmpl = Box(box, {0, 0}, {0, 150}, "Template");
    Stretch(tmpl, {0, 0}, {1, 0}, {0.5f, 1}, {0, 150});
    auto* scroll = tmpl->AddComponent<ScrollRect>();
    scroll->horizontal = false;
    GameObject* viewport = Box(tmpl, {0, 0}, {0, 0}, "Viewport");
    Stretch(viewport, {0, 0}, {1, 1}, {0, 1}, {0, 0});
    viewport->AddComponent<Mask>()->SetShowMaskGraphic(false);
    GameObject* content = Box(viewport, {0, 0}, {0, 0}, "Content");
    content->GetComponent<Image>()->SetEnabled(false);
    Stretch(content, {0, 1}, {1, 1}, {0.5f, 1}, {0, 28});
    scroll->SetViewport(Rt(viewport));
    scroll->SetContent(Rt(content));
    GameObject* item = Box(content, {0, 0}, {0, 0}, "Item");
    Stretch(item, {0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, itemHeight});
    auto* toggle = item->AddComponent<Toggle>();
    GameObject* check = Box(item, {0, 0}, {10, 10}, "Item Checkmark");
    toggle->SetGraphic(check->GetComponent<Image>());
    GameObject* label = Box(item, {20, 0}, {100, 20}, "Item Label");
    label->GetComponent<Image>()->SetEnabled(false);
    d->SetItemText(label->AddComponent<Text>());
    d->SetTemplate(Rt(tmpl));
    tmpl->SetActive(false);

    std::vector<Dropdown::OptionData> options;
    for (const std::string& t : texts) options.push_back({t, nullptr});
    d->SetOptions(std::move(options));
    return d;
  }

  static void Stretch(GameObject* go, Vector2 min, Vector2 max, Vector2 pivot, Vector2 size) {
    RectTransform* rt = Rt(go);
    rt->SetAnchorMin(min);
    rt->SetAnchorMax(max);
    rt->SetPivot(pivot);
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition({0, 0});
  }
};

}  // namespace kiln::test
