#include "hearth/update/decode_limits.h"

#include <cstdint>

#include "hearth/runtime/runtime.h"

namespace hearth::resfw {

kiln::DecodeLimits CurrentDecodeLimits() {
  if (!Runtime::HasCurrent()) return {};
  const Settings& s = Runtime::Current().settings();
  // The settings' bound (2^20) keeps both inside 32 bits.
  return {.maxPictureWidth = static_cast<std::uint32_t>(s.pictureMaxWidth),
          .maxPictureHeight = static_cast<std::uint32_t>(s.pictureMaxHeight)};
}

}  // namespace hearth::resfw
