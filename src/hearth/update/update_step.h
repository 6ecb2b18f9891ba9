#pragma once
// The states of the update controller, shared by the controller and the download
// preparation that moves it from `Version` to `Prepared` and `Downloading`. Plain values.

#include <cstdint>

namespace hearth::resfw {

enum class Step : std::int32_t {
  Server = 0,
  UpdateApk = 1,
  UpdateDll = 2,
  Copy = 3,
  Coping = 4,
  Version = 5,
  Prepared = 6,
  Downloading = 7,
};

}  // namespace hearth::resfw
