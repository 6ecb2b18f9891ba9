/*
 * Fills a component registry with the types that object trees may name, tying the update window's
 * named children to its members, and answers whether a type name can be built.
 */
#include "hearth/client/client_components.h"

#include "hearth/audio/audio_button_click_component.h"
#include "hearth/ui/ui_prefab.h"
#include "hearth/update/update_window.h"
#include "kiln/ui/ui.h"

namespace hearth {

void RegisterClientComponents(kiln::ComponentRegistry& registry,
                              std::shared_ptr<ObjectNotifier> notifier) {
  RegisterUiComponents(registry, std::move(notifier));
  registry.Register<UpdateWindow>("UpdateWindow")
      .Field("bg", ChildField(&UpdateWindow::bg))
      .Field("version", ChildField(&UpdateWindow::version))
      .Field("progressBar", ChildField(&UpdateWindow::progressBar))
      .Field("progressText", ChildField(&UpdateWindow::progressText));
  RegisterAudioComponents(registry);
}

// Apart from "RectTransform", the answer rests on what was registered, so the registry must be
// filled before it is asked.
bool IsClientComponentType(const kiln::ComponentRegistry& registry, std::string_view type) {
  return type == "RectTransform" || registry.Contains(type);
}

}  // namespace hearth
