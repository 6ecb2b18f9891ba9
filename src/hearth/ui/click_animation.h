#pragma once
// A press made visible and told to the scripts: pointer down sets the object's scale to 1.1
// and notifies "GAME_ClickAnimation_Down" with the object, pointer up sets it back to 1 and
// notifies "GAME_ClickAnimation_Up". The notifications go through `services().notify`, which
// the client sets to its script notification path (unset: none are sent). Main thread only.

#include <functional>
#include <string>

#include "kiln/core/component.h"
#include "kiln/ui/event_handlers.h"

namespace hearth {

class ClickAnimation : public kiln::Component,
                       public kiln::IPointerDownHandler,
                       public kiln::IPointerUpHandler {
 public:
  static constexpr const char* kDown = "GAME_ClickAnimation_Down";
  static constexpr const char* kUp = "GAME_ClickAnimation_Up";

  struct Services {
    std::function<void(const std::string& name, kiln::GameObject* go)> notify;
  };
  // The current runtime's.
  static Services& services();

  void OnPointerDown(kiln::PointerEventData& data) override;
  void OnPointerUp(kiln::PointerEventData& data) override;
};

}  // namespace hearth
