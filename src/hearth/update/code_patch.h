#pragma once
// The hand-over of a downloaded code patch ("Assembly-Ludo.patch.bytes") to the method
// hot-patch runtime, a platform component. Only its load-from-file call is used; until a
// platform installs one, loading logs that no runtime is present and the update goes on.
// The hook is class-level state of the current runtime. Main thread only.

#include <functional>
#include <string>

namespace hearth::resfw {

using CodePatchLoader = std::function<void(const std::string& path)>;

// Null restores the default.
void SetCodePatchLoader(CodePatchLoader loader);
void LoadCodePatch(const std::string& path);

}  // namespace hearth::resfw
