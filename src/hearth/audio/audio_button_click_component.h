#pragma once
// A button hook with a sound name: when created it listens to the click event of the button on
// its object. The click itself plays nothing; the scripts play the sound `audioName` names.
// Main thread only.

#include <string>

#include "kiln/core/component.h"

namespace kiln {
class ComponentRegistry;
}

namespace hearth {

class AudioButtonClickComponent : public kiln::Component {
 public:
  std::string audioName;
  // Whether the hook found a button to listen to.
  bool listening() const { return listening_; }

 protected:
  void Awake() override;

 private:
  void OnClick() {}
  bool listening_ = false;
};

// AudioButtonClickComponent (field "audioName") for prefabs.
void RegisterAudioComponents(kiln::ComponentRegistry& registry);

}  // namespace hearth
