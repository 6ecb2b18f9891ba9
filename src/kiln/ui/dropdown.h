#pragma once
// A drop-down list: it shows the chosen option (`value`) in its caption; a click opens a list
// built from `template` (an inactive object under it holding a viewport, a content and one
// item whose Toggle carries the item's text and image), one item per option, the chosen
// one on, and a full-screen blocker behind it; clicking an item chooses it and closes the list,
// clicking the blocker only closes it. `onValueChanged` sends the new index.
//
// Opening runs in steps a derived class may change: CreateDropdownList copies the template,
// CreateBlocker makes the blocker (both after the items are placed and before the list is
// seen), DestroyDropdownList and DestroyBlocker end them. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "kiln/core/component.h"
#include "kiln/core/weak.h"
#include "kiln/ui/event_handlers.h"
#include "kiln/ui/image.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/text.h"
#include "kiln/ui/value_event.h"

namespace kiln {

class Canvas;
class Toggle;

class Dropdown : public Component,
                 public IPointerClickHandler,
                 public ISubmitHandler,
                 public ICancelHandler {
 public:
  struct OptionData {
    std::string text;
    std::shared_ptr<Sprite> image;
  };

  RectTransform* templateRect() const { return template_.get(); }
  void SetTemplate(RectTransform* rt) { template_ = Weak<RectTransform>(rt); }
  Text* captionText() const { return captionText_.get(); }
  void SetCaptionText(Text* t) { captionText_ = Weak<Text>(t); }
  Image* captionImage() const { return captionImage_.get(); }
  void SetCaptionImage(Image* i) { captionImage_ = Weak<Image>(i); }
  // The item's text and image inside the template.
  Text* itemText() const { return itemText_.get(); }
  void SetItemText(Text* t) { itemText_ = Weak<Text>(t); }
  Image* itemImage() const { return itemImage_.get(); }
  void SetItemImage(Image* i) { itemImage_ = Weak<Image>(i); }

  const std::vector<OptionData>& options() const { return options_; }
  void SetOptions(std::vector<OptionData> options);
  void AddOptions(const std::vector<OptionData>& options);
  void ClearOptions();

  int value() const { return value_; }
  // Clamped to the options; sends onValueChanged when it changes.
  void SetValue(int v) { Set(v, true); }
  void SetValueWithoutNotify(int v) { Set(v, false); }
  // Shows the chosen option in the caption.
  void RefreshShownValue();

  bool interactable() const { return interactable_; }
  void SetInteractable(bool on) { interactable_ = on; }
  [[nodiscard]] bool IsInteractable() const { return interactable_ && isActiveAndEnabled(); }

  // Opens the list (nothing when open, not interactable, or without a usable template).
  void Show();
  void Hide();
  bool IsExpanded() const { return list_.get() != nullptr; }
  // The open list and its blocker (null when closed).
  GameObject* list() const { return list_.get(); }
  GameObject* blocker() const { return blocker_.get(); }
  // The item toggles of the open list, one per option.
  std::vector<Toggle*> itemToggles() const;

  ValueEvent<int> onValueChanged;

  void OnPointerClick(PointerEventData& data) override;
  void OnSubmit(BaseEventData& data) override;
  void OnCancel(BaseEventData& data) override;

 protected:
  virtual GameObject* CreateDropdownList(GameObject& templateObject);
  virtual GameObject* CreateBlocker(Canvas& rootCanvas);
  virtual void DestroyDropdownList(GameObject& list);
  virtual void DestroyBlocker(GameObject& blocker);
  void OnDisable() override { Hide(); }
  void OnDestroy() override { Hide(); }

 private:
  void Set(int v, bool notify);
  void OnSelectItem(Toggle& toggle);

  Weak<RectTransform> template_;
  Weak<Text> captionText_, itemText_;
  Weak<Image> captionImage_, itemImage_;
  std::vector<OptionData> options_;
  int value_ = 0;
  bool interactable_ = true;
  Weak<GameObject> list_, blocker_;
  std::vector<Weak<Toggle>> items_;
};

}  // namespace kiln
