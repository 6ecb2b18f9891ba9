#pragma once
// Native notifications to the scripts ("GDispatchNotify"(name, values...)). The scripts'
// handler lives in their main module, so a notification sent before "Game.Game" has loaded
// (the deferred update may finish during the hand-over, before the game's first script runs)
// is held and delivered on the first frame the module is there, instead of being dropped.
// Main thread only.

#include <string>
#include <vector>

#include "hearth/update/later_update_manager_flow.h"

namespace kiln {
class GameObject;
}

namespace hearth {

// True once the Lua machine exists and has loaded the module "Game.Game".
[[nodiscard]] bool GameScriptsLoaded();

// Sends `name` with `values` now, or once the game scripts have loaded (needs the runtime's
// engine for the wait; without one a notification that cannot go now is dropped).
void NotifyScripts(const std::string& name, const std::vector<resfw::NotifyValue>& values);
// The same with one object as the value (nil for the scripts once the object is gone).
void NotifyScriptsOfObject(const std::string& name, kiln::GameObject* object);

}  // namespace hearth
