#pragma once
// The component types the client's object trees may name, in one place: the client registers
// them into the asset registry's component registry, and `hearth-pack build` checks every
// prefab and scene against the same list, so a type the client does not know fails at packing
// time instead of being skipped with a warning on a device. Main thread only (the registry is).

#include <memory>
#include <string_view>

#include "kiln/bundle/component_registry.h"

namespace hearth {

class ObjectNotifier;

// The UI components (their click animations notifying `notifier`; null: nobody), the update
// window and the audio components.
void RegisterClientComponents(kiln::ComponentRegistry& registry,
                              std::shared_ptr<ObjectNotifier> notifier = nullptr);

// True when a tree's component entry names a type the client builds: a registered one, or the
// layout entry "RectTransform" that UI prefabs read into the object's own transform.
[[nodiscard]] bool IsClientComponentType(const kiln::ComponentRegistry& registry,
                                         std::string_view type);

}  // namespace hearth
