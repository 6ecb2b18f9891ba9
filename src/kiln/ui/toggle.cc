/*
 * Keeps an on/off state and the visibility of its graphic in step, under the rules of an optional
 * group. Clicks, submits and setters reach Set, where the group may refuse; otherwise it stores
 * the state, has the group turn the others off and notifies last. Enabling joins the group's list,
 * and disabling or destroying leaves it.
 */
#include "kiln/ui/toggle.h"

#include "kiln/ui/graphic.h"
#include "kiln/ui/toggle_group.h"

namespace kiln {

void Toggle::SetGraphic(Graphic* g) {
  graphic_ = Weak<Graphic>(g);
  ShowGraphic();
}

void Toggle::ShowGraphic() {
  if (Graphic* g = graphic_.get()) g->SetEnabled(isOn_);
}

void Toggle::SetGroup(ToggleGroup* group) {
  if (ToggleGroup* old = group_.get()) old->UnregisterToggle(*this);
  group_ = Weak<ToggleGroup>(group);
  // An inactive toggle stays out of the list for now; OnEnable registers it later.
  if (group && isActiveAndEnabled()) {
    group->RegisterToggle(*this);
    if (isOn_) group->NotifyToggleOn(*this);
  }
}

void Toggle::Set(bool on, bool notify) {
  if (isOn_ == on) return;
  ToggleGroup* group = group_.get();
  const bool grouped = group && group->isActiveAndEnabled() && isActiveAndEnabled();
  // The group's only "on" toggle stays on unless the group lets it go.
  if (grouped && !on && !group->allowSwitchOff() && !group->switchingAllOff_) {
    bool other = false;
    for (Toggle* t : group->ActiveToggles()) other |= t != this;
    if (!other) return;
  }
  isOn_ = on;
  // isOn_ must already be set: when B comes on and the group turns A off, A's own Set finds B on
  // and lets A go. Otherwise A would refuse as the last one on.
  if (grouped && on) group->NotifyToggleOn(*this, notify);
  ShowGraphic();
  if (notify) onValueChanged.Invoke(isOn_);
}

void Toggle::OnPointerClick(PointerEventData& data) {
  if (data.button != PointerEventData::InputButton::Left || !IsInteractable()) return;
  SetIsOn(!isOn_);
}

void Toggle::OnSubmit(BaseEventData&) {
  if (IsInteractable()) SetIsOn(!isOn_);
}

void Toggle::OnEnable() {
  if (ToggleGroup* g = group_.get()) {
    g->RegisterToggle(*this);
    // The others go off without callbacks here.
    if (isOn_ && g->isActiveAndEnabled()) g->NotifyToggleOn(*this, false);
  }
  ShowGraphic();
}

void Toggle::OnDisable() {
  if (ToggleGroup* g = group_.get()) g->UnregisterToggle(*this);
}

void Toggle::OnDestroy() {
  if (ToggleGroup* g = group_.get()) g->UnregisterToggle(*this);
}

}  // namespace kiln
