#pragma once
// A resource type defined by the scripts: the full path of a resource of that type is
// root + resource path + suffix, loaded as `type`. Plain value.

#include <string>

#include "kiln/bundle/asset_type.h"

namespace hearth::resfw {

struct ResTypeData {
  std::string root;
  kiln::AssetType type = kiln::AssetType::TextAsset;
  std::string suffix;
};

}  // namespace hearth::resfw
