#pragma once
// A press made visible and told to the scripts: pointer down sets the object's scale to 1.1
// and notifies "GAME_ClickAnimation_Down" with the object, pointer up sets it back to 1 and
// notifies "GAME_ClickAnimation_Up". The notifications go to the ObjectNotifier given to its
// constructor (the client's script notification path, handed to RegisterUiComponents); without
// one none are sent. Main thread only.

#include <memory>
#include <string>

#include "kiln/core/component.h"
#include "kiln/ui/event_handlers.h"

namespace hearth {

// Tells the scripts that something happened to an object.
class ObjectNotifier {
 public:
  virtual ~ObjectNotifier() = default;
  virtual void Notify(const std::string& name, kiln::GameObject* go) = 0;
};

class ClickAnimation : public kiln::Component,
                       public kiln::IPointerDownHandler,
                       public kiln::IPointerUpHandler {
 public:
  static constexpr const char* kDown = "GAME_ClickAnimation_Down";
  static constexpr const char* kUp = "GAME_ClickAnimation_Up";

  explicit ClickAnimation(std::shared_ptr<ObjectNotifier> notifier = nullptr)
      : notifier_(std::move(notifier)) {}

  void OnPointerDown(kiln::PointerEventData& data) override;
  void OnPointerUp(kiln::PointerEventData& data) override;

 private:
  std::shared_ptr<ObjectNotifier> notifier_;
};

}  // namespace hearth
