/*
 * Registers clicks by one of two routes, chosen on each call by whether the object has a button,
 * and answers hit tests from a ray cast through the current event system. The queries share one
 * scratch list held in the runtime's state: Raycast fills it, the caller walks it and then clears
 * it. A query started while another walks the list would overwrite its hits.
 */
#include "hearth/ui/event_trigger_listener.h"

#include <algorithm>

#include "hearth/runtime/runtime.h"
#include "hearth/util/utility.h"
#include "kiln/core/engine.h"
#include "kiln/ui/button.h"
#include "kiln/ui/event_system.h"

namespace hearth {

namespace {

struct ListenerState {
  float testLongTime = 0.01f;
  // The scratch list of the hit-test queries; empty between them.
  std::vector<kiln::RaycastResult> results;
};

ListenerState& State() {
  return Runtime::Current().State<ListenerState>();
}

// Fills the scratch list with the hits at the point; false when there are none.
bool Raycast(ListenerState& state, kiln::Vector2 at) {
  state.results.clear();
  // No engine or no current event system counts as nothing hit.
  kiln::Engine* engine = Runtime::Current().engine();
  kiln::EventSystem* system = engine ? kiln::EventSystem::current(*engine) : nullptr;
  if (!system) return false;
  kiln::PointerEventData data(system);
  data.position = at;
  system->RaycastAll(data, state.results);
  return !state.results.empty();
}

// Compares whole object names, not paths; a null list ignores nothing.
bool Ignored(const kiln::GameObject& go, const std::vector<std::string>* ignore) {
  return ignore && std::find(ignore->begin(), ignore->end(), go.name()) != ignore->end();
}

}  // namespace

float& EventTriggerListener::TestLongTime() {
  return State().testLongTime;
}

EventTriggerListener* EventTriggerListener::Get(kiln::GameObject* go) {
  if (!go) return nullptr;
  if (auto* l = go->GetComponent<EventTriggerListener>()) return l;
  return go->AddComponent<EventTriggerListener>();
}

EventTriggerListener* EventTriggerListener::Get(kiln::Transform* transform) {
  return transform ? Get(transform->gameObject()) : nullptr;
}

void EventTriggerListener::AddClick(kiln::GameObject* go, VoidDelegate call) {
  if (!go) return;
  if (auto* button = go->GetComponent<kiln::Button>()) {
    // The button's listener holds the object weakly, so it does not rely on the pointer staying
    // valid. An empty `call` is still added but does nothing when clicked.
    kiln::Weak<kiln::GameObject> target(go);
    button->onClick.AddListener([target, call = std::move(call)] {
      if (call) call(target.get(), std::nullopt);
    });
    return;
  }
  // Replaces an earlier callback, whereas the button route above keeps both.
  Get(go)->onClick = std::move(call);
}

void EventTriggerListener::RemoveClick(kiln::GameObject* go) {
  if (!go) return;
  if (auto* button = go->GetComponent<kiln::Button>()) {
    button->onClick.RemoveAllListeners();
    return;
  }
  Get(go)->onClick = nullptr;
}

bool EventTriggerListener::CanClick(kiln::Vector2 screenPos,
                                    const std::vector<std::string>* ignoreUIName) const {
  return CanClickGo(gameObject(), screenPos, ignoreUIName);
}

bool EventTriggerListener::CanClickGo(const kiln::GameObject* gameObject, kiln::Vector2 screenPos,
                                      const std::vector<std::string>* ignoreUIName) {
  ListenerState& state = State();
  if (!Raycast(state, screenPos)) return false;
  bool result = false;
  for (const kiln::RaycastResult& hit : state.results) {
    const kiln::GameObject* go = hit.gameObject.get();
    // Hits whose object is gone are passed over like ignored ones. E.g. with hits Mask, Icon,
    // Button and "Mask" ignored, Icon decides, so the answer for Button is false.
    if (!go || Ignored(*go, ignoreUIName)) continue;
    result = go == gameObject;
    break;
  }
  state.results.clear();
  return result;
}

std::optional<std::vector<std::string>> EventTriggerListener::GetClickUiNames(
    kiln::Vector2 screenPos, const std::vector<std::string>* ignoreUIName) {
  ListenerState& state = State();
  if (!Raycast(state, screenPos)) return std::nullopt;
  std::vector<std::string> names;
  for (const kiln::RaycastResult& hit : state.results)
    if (const kiln::GameObject* go = hit.gameObject.get(); go && !Ignored(*go, ignoreUIName))
      names.push_back(Utility::GetGameObjectPath(go));
  // Clearing drops the hits but keeps the vector's capacity for the next query.
  state.results.clear();
  return names;
}

}  // namespace hearth
