/*
 * Shows one of several options and, when opened, a list to choose from. Show clones the template,
 * makes one item per option from the Toggle object inside it, stacks the items and puts a
 * full-size blocker beneath the list. A changed item toggle leads to OnSelectItem, which sets the
 * value and calls Hide; a click on the blocker calls Hide alone. list_, blocker_ and items_
 * describe the open list and are cleared together. Listeners hold weak references, so they do
 * nothing once the dropdown or the item is gone.
 */
#include "kiln/ui/dropdown.h"

#include <algorithm>

#include "kiln/core/engine.h"
#include "kiln/ui/button.h"
#include "kiln/ui/canvas.h"
#include "kiln/ui/image.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/text.h"
#include "kiln/ui/toggle.h"
#include "kiln/ui/ui_clone.h"

namespace kiln {

namespace {

// The open list draws over the rest of the UI; the blocker just below it.
constexpr int kListSortingOrder = 30000;

// The path of `node` below `root` ("" for root itself); false when it is not below it.
bool PathBelow(const Transform* root, const Transform* node, std::string& path) {
  path.clear();
  for (const Transform* t = node; t; t = t->parent()) {
    if (t == root) return true;
    // Climbing from the node upwards, each name goes in front. The path is made of names so that
    // it can be followed again in a clone of the tree.
    path = path.empty() ? t->gameObject()->name() : t->gameObject()->name() + "/" + path;
  }
  return false;
}

Transform* At(Transform* root, const std::string& path) {
  return path.empty() ? root : root->Find(path);
}

// Anchors on the parent's corners with no size difference make the rectangle equal to its parent's
// and let it follow later size changes.
void Stretch(RectTransform& rt) {
  rt.SetAnchorMin({0, 0});
  rt.SetAnchorMax({1, 1});
  rt.SetSizeDelta({0, 0});
  rt.SetAnchoredPosition({0, 0});
}

}  // namespace

void Dropdown::SetOptions(std::vector<OptionData> options) {
  options_ = std::move(options);
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<OptionData>& options) {
  options_.insert(options_.end(), options.begin(), options.end());
  RefreshShownValue();
}

void Dropdown::ClearOptions() {
  options_.clear();
  value_ = 0;
  RefreshShownValue();
}

void Dropdown::Set(int v, bool notify) {
  // With three options, 7 becomes 2 and -1 becomes 0. Without options `last` is 0, so the range
  // given to clamp stays valid.
  const int last = std::max(0, static_cast<int>(options_.size()) - 1);
  v = std::clamp(v, 0, last);
  if (v == value_) return;
  value_ = v;
  RefreshShownValue();
  // Comes last, so listeners already see the new value and caption.
  if (notify) onValueChanged.Invoke(value_);
}

void Dropdown::RefreshShownValue() {
  // SetOptions keeps value_, which may then lie past the end of a shorter list; the caption is
  // blank in that case.
  const OptionData* data =
      value_ >= 0 && value_ < static_cast<int>(options_.size()) ? &options_[value_] : nullptr;
  if (Text* caption = captionText_.get()) caption->SetText(data ? data->text : std::string());
  if (Image* image = captionImage_.get()) {
    image->SetSprite(data ? data->image : nullptr);
    image->SetEnabled(data && data->image);
  }
}

std::vector<Toggle*> Dropdown::itemToggles() const {
  std::vector<Toggle*> out;
  for (const Weak<Toggle>& w : items_)
    if (Toggle* t = w.get()) out.push_back(t);
  return out;
}

void Dropdown::Show() {
  if (IsExpanded() || !IsInteractable()) return;
  RectTransform* tmpl = template_.get();
  // The item is the object with the Toggle that holds the item's text (or image).
  Toggle* itemToggle = nullptr;
  // Climbs from the text first and then from the image, stopping below the template; the nearest
  // Toggle wins. If neither leads to one, the first Toggle in the template is taken, inactive ones
  // included.
  for (Component* c :
       {static_cast<Component*>(itemText_.get()), static_cast<Component*>(itemImage_.get())})
    for (Transform* t = c ? c->transform() : nullptr; t && t != tmpl && !itemToggle;
         t = t->parent())
      itemToggle = t->gameObject()->GetComponent<Toggle>();
  if (!itemToggle && tmpl) itemToggle = tmpl->gameObject()->GetComponentInChildren<Toggle>(true);
  std::string itemPath, textPath, imagePath;
  // The item's parent becomes the content that is resized below, so it has to be a RectTransform.
  if (!tmpl || !itemToggle || !PathBelow(tmpl, itemToggle->transform(), itemPath) ||
      !dynamic_cast<RectTransform*>(itemToggle->transform()->parent())) {
    engine().log().Warning("Dropdown \"" + gameObject()->name() +
                           "\": the template has no item with a Toggle under a content");
    return;
  }
  // These paths start at the item and not at the template, because they are looked up again in
  // each cloned item.
  const bool hasText =
      itemText_.get() && PathBelow(itemToggle->transform(), itemText_.get()->transform(), textPath);
  const bool hasImage = itemImage_.get() && PathBelow(itemToggle->transform(),
                                                      itemImage_.get()->transform(), imagePath);
  Canvas* root = nullptr;
  // Takes the nearest canvas and goes from there to its outermost one, so that the blocker spans
  // the whole canvas tree and not just a nested part.
  for (Transform* t = transform(); t && !root; t = t->parent())
    if (auto* c = t->gameObject()->GetComponent<Canvas>()) root = c->rootCanvas();
  if (!root) {
    engine().log().Warning("Dropdown \"" + gameObject()->name() + "\": not under a canvas");
    return;
  }

  GameObject* list = CreateDropdownList(*tmpl->gameObject());
  if (!list) return;
  list->SetName("Dropdown List");
  list->SetActive(true);
  // A canvas that came with the template keeps its own sorting; CreateBlocker reads the order back
  // from it.
  if (!list->GetComponent<Canvas>()) {
    auto* c = list->AddComponent<Canvas>();
    c->SetOverrideSorting(true);
    c->SetSortingOrder(kListSortingOrder);
  }
  // Must be set before CreateBlocker runs, which finds the list's sorting order through list_.
  list_ = Weak<GameObject>(list);
  Transform* itemInList = At(list->transform(), itemPath);
  auto* content = dynamic_cast<RectTransform*>(itemInList->parent());
  auto* itemRect = dynamic_cast<RectTransform*>(itemInList);
  // Activated before the items are cloned from it and hidden again after the loop, so that only
  // the clones show.
  itemInList->gameObject()->SetActive(true);
  const float itemHeight = itemRect ? itemRect->rect().height : 0;
  const Weak<Dropdown> self(this);
  items_.clear();
  for (size_t i = 0; i < options_.size(); ++i) {
    GameObject* item = CloneUiTree(engine(), *itemInList->gameObject(), content);
    item->SetName("Item " + std::to_string(i) + ": " + options_[i].text);
    if (Transform* t = hasText ? At(item->transform(), textPath) : nullptr)
      if (auto* text = t->gameObject()->GetComponent<Text>()) text->SetText(options_[i].text);
    if (Transform* t = hasImage ? At(item->transform(), imagePath) : nullptr)
      if (auto* image = t->gameObject()->GetComponent<Image>()) {
        image->SetSprite(options_[i].image);
        image->SetEnabled(options_[i].image != nullptr);
      }
    auto* toggle = item->GetComponent<Toggle>();
    // Set before the listener is added and without notifying, so opening the list does not count
    // as a choice.
    toggle->SetIsOnWithoutNotify(static_cast<int>(i) == value_);
    const Weak<Toggle> weakToggle(toggle);
    // The listener knows its toggle but no index; OnSelectItem finds the index from the toggle's
    // place in items_.
    toggle->onValueChanged.AddListener(*this, [self, weakToggle](const bool& on) {
      Dropdown* d = self.get();
      Toggle* t = weakToggle.get();
      if (!d || !t) return;
      // An item turned off because another went on (a toggle group in the template) is not
      // a choice; the chosen item clicked again is.
      if (!on)
        for (Toggle* other : d->itemToggles())
          if (other != t && other->isOn()) return;
      d->OnSelectItem(*t);
    });
    items_.emplace_back(toggle);
  }
  itemInList->gameObject()->SetActive(false);

  // Items stack down from the content's top; the content is as tall as they are, and a list
  // taller than its content shrinks to it.
  const float count = static_cast<float>(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    auto* rt = dynamic_cast<RectTransform*>(items_[i].get()->transform());
    if (!rt) continue;
    rt->SetAnchorMin({rt->anchorMin().x, 1});
    rt->SetAnchorMax({rt->anchorMax().x, 1});
    // With both vertical anchors at the top, the size delta's y is the item's height itself.
    rt->SetSizeDelta({rt->sizeDelta().x, itemHeight});
    // The pivot's distance from the item's top is added in: with height 20 and pivot 0.5 the items
    // sit at -10, -30, -50, so their tops are at 0, -20, -40.
    rt->SetAnchoredPosition(
        {rt->anchoredPosition().x, -itemHeight * float(i) - itemHeight * (1 - rt->pivot().y)});
  }
  if (content) {
    content->SetSizeDelta({content->sizeDelta().x, itemHeight * count});
    if (auto* listRect = dynamic_cast<RectTransform*>(list->transform())) {
      // A list 150 high around content 60 high has 90 too much and shrinks to 60. If the content
      // is taller, the list keeps its height.
      const float extra = listRect->rect().height - content->rect().height;
      if (extra > 0)
        listRect->SetSizeDelta({listRect->sizeDelta().x, listRect->sizeDelta().y - extra});
    }
  }
  if (GameObject* blocker = CreateBlocker(*root)) blocker_ = Weak<GameObject>(blocker);
}

GameObject* Dropdown::CreateDropdownList(GameObject& templateObject) {
  return CloneUiTree(engine(), templateObject, templateObject.transform()->parent());
}

// Makes an invisible button over the whole root canvas, so that a click outside the list closes
// it.
GameObject* Dropdown::CreateBlocker(Canvas& rootCanvas) {
  auto* go = engine().CreateGameObject<RectTransform>("Blocker");
  go->SetLayer(gameObject()->layer());
  auto* rt = static_cast<RectTransform*>(go->transform());
  rt->SetParent(rootCanvas.transform(), false);
  Stretch(*rt);
  auto* canvas = go->AddComponent<Canvas>();
  canvas->SetOverrideSorting(true);
  Canvas* listCanvas = list_.get() ? list_.get()->GetComponent<Canvas>() : nullptr;
  // One below the list: a list at 30000 gets a blocker at 29999, which leaves the items clickable
  // and covers what sorts lower.
  canvas->SetSortingOrder((listCanvas ? listCanvas->sortingOrder() : kListSortingOrder) - 1);
  go->AddComponent<Image>()->SetColor({0, 0, 0, 0});  // takes the touches, shows nothing
  const Weak<Dropdown> self(this);
  go->AddComponent<Button>()->onClick.AddListener(*this, [self] {
    if (Dropdown* d = self.get()) d->Hide();
  });
  return go;
}

// Out of sight and out of the ray cast at once; gone at the end of the frame.
void Dropdown::DestroyDropdownList(GameObject& list) {
  list.SetActive(false);
  engine().Destroy(&list);
}

void Dropdown::DestroyBlocker(GameObject& blocker) {
  blocker.SetActive(false);
  engine().Destroy(&blocker);
}

// The members are cleared before anything is destroyed, so a nested call to Hide finds nothing
// left to do. Calling it with no open list is harmless, and objects already being destroyed are
// not destroyed again.
void Dropdown::Hide() {
  GameObject* list = list_.get();
  GameObject* blocker = blocker_.get();
  list_.reset();
  blocker_.reset();
  items_.clear();
  if (list && !list->isDestroying()) DestroyDropdownList(*list);
  if (blocker && !blocker->isDestroying()) DestroyBlocker(*blocker);
}

void Dropdown::OnSelectItem(Toggle& toggle) {
  // An item cannot be unchosen by clicking it again.
  if (!toggle.isOn()) toggle.SetIsOnWithoutNotify(true);
  int index = -1;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == &toggle) index = static_cast<int>(i);
  // A toggle that is no longer in items_, as after Hide, chooses nothing.
  if (index < 0) return;
  SetValue(index);
  Hide();
}

void Dropdown::OnPointerClick(PointerEventData& data) {
  if (data.button == PointerEventData::InputButton::Left) Show();
}

void Dropdown::OnSubmit(BaseEventData&) {
  Show();
}

void Dropdown::OnCancel(BaseEventData&) {
  Hide();
}

}  // namespace kiln
