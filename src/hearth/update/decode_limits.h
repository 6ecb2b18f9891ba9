#pragma once
// The decoding limits the current runtime's settings ask for ("picture.maxWidth",
// "picture.maxHeight"), for every place the client opens a bundle or decodes a downloaded
// picture. Without a current runtime, kiln's defaults. Main thread only (reads the runtime).

#include "kiln/bundle/asset_decoders.h"

namespace hearth::resfw {

[[nodiscard]] kiln::DecodeLimits CurrentDecodeLimits();

}  // namespace hearth::resfw
