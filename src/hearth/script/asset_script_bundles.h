#pragma once
// Script bundles through the asset registry, so that they load from the update directory, the
// virtual disk or the package like every other bundle. The registry must be initialized.

#include "hearth/script/script_bundle_source.h"

namespace hearth {

class AssetScriptBundleSource final : public ScriptBundleSource {
 public:
  [[nodiscard]] std::shared_ptr<ScriptBundle> RequestBundle(const std::string& bundleName) override;
};

}  // namespace hearth
