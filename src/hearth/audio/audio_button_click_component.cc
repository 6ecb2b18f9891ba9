/*
 * Listens for clicks on the button that shares the component's object, and registers the component
 * so that a prefab can set its audioName field by name.
 */
#include "hearth/audio/audio_button_click_component.h"

#include "kiln/bundle/component_registry.h"
#include "kiln/ui/button.h"

namespace hearth {

void AudioButtonClickComponent::Awake() {
  if (kiln::Button* button = GetComponent<kiln::Button>()) {
    button->onClick.AddListener(*this, [this] { OnClick(); });
    listening_ = true;
  }
}

void RegisterAudioComponents(kiln::ComponentRegistry& registry) {
  registry.Register<AudioButtonClickComponent>("AudioButtonClickComponent")
      .Field("audioName", &AudioButtonClickComponent::audioName);
}

}  // namespace hearth
