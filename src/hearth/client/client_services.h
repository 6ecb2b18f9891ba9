#pragma once
// Puts the client together: fills the boot's and the facade's seams with the subsystems that
// answer them — the Lua script host for the game manager, the network pump for StartUp(false)
// — and remembers the asset roots the boot fixed, for the parts that need them later.
// Call once per runtime, before the start scene's GameInit first runs. Main thread only.

#include "hearth/boot/boot_services.h"

namespace hearth {

void InstallClientServices();

// The roots the boot's Initialize step answered (empty before it ran).
const AssetRoots& ClientRoots();

}  // namespace hearth
