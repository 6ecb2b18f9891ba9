#include "hearth/update/decode_limits.h"

#include "hearth/runtime/runtime.h"

namespace hearth::resfw {

kiln::DecodeLimits CurrentDecodeLimits() {
  if (!Runtime::HasCurrent()) return {};
  const Settings& s = Runtime::Current().settings();
  return {.maxPictureWidth = s.pictureMaxWidth, .maxPictureHeight = s.pictureMaxHeight};
}

}  // namespace hearth::resfw
