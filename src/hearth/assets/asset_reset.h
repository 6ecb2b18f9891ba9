#pragma once
// What a reload of the manifests after an installed update (Assets::InitManifest(true)) runs
// around the reset of every asset and bundle request: the subsystems above the registry that
// hold things loaded under the manifests being replaced. The client hands one in with
// Assets::InstallReset; a step a client has no subsystem for does nothing. Main thread only.

namespace hearth::resfw {

class AssetReset {
 public:
  virtual ~AssetReset() = default;
  // Before the reset, in this order.
  virtual void ClearScripts() {}      // the script host's Clear
  virtual void ClearOutlineMats() {}  // the outline text effect's shared materials
  virtual void UnloadShaderNow() {}
  // After it.
  virtual void PreloadShader() {}
};

}  // namespace hearth::resfw
