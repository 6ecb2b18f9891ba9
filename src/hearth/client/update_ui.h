#pragma once
// The update controller's texts and UI in the client: its messages come from Localization (the
// language file "Config.lang" of the "Config" script bundle, read through the script loader),
// its language selection is Localization::SetLanguage, and the update window and message box
// are built from their UI prefabs, with the window's background sprite from its bundle, all
// through the asset registry. Each step logs what it built, so a headless run shows it. Main
// thread only; class-level state of the current runtime.

#include <memory>
#include <string>
#include <string_view>

namespace kiln {
class GameObject;
}

namespace hearth {

class ObjectNotifier;
class UpdateWindowAssets;

// Fills the seams of update_texts.h and MessageBox, and registers the UI prefab component
// types, their click animations notifying `notifier`. Called by InstallClientServices.
void InstallUpdateUi(std::shared_ptr<ObjectNotifier> notifier);

// The update window's template, background and assets through the asset registry.
std::shared_ptr<UpdateWindowAssets> RegistryUpdateWindowAssets();

// The update controller's language selection: Localization::SetLanguage({language}).
void SelectUpdateLanguage(const std::string& language);

// The UI prefab at `path` through the asset registry (synchronous, priority 1), built with the
// registry's component types; null when it is missing.
kiln::GameObject* InstantiateRegistryUiPrefab(std::string_view path);

}  // namespace hearth
