#pragma once
// Puts the client together: fills the boot's and the facade's seams with the subsystems that
// answer them — the audio manager on the boot's "AudioManager" object, the Lua script host for
// the game manager, the network pump for StartUp(false) — wires the deferred updater to the asset
// registry and the update controller (started when the controller hands over to the game; it tells
// the scripts through "GDispatchNotify") — and remembers the asset roots the boot fixed, for the
// parts that need them later. Call once per runtime, before the start scene's GameInit first runs.
// Main thread only.

#include "hearth/boot/boot_services.h"

namespace hearth {

void InstallClientServices();

// The roots the boot's Initialize step answered (empty before it ran).
const AssetRoots& ClientRoots();

namespace resfw {
class LaterUpdateFlow;
}
// The deferred update's controller half of this runtime (null before InstallClientServices).
resfw::LaterUpdateFlow* ClientLaterUpdateFlow();

}  // namespace hearth
