#pragma once
// Reader of the package's key=value file "sdkConfig.txt". A line without "=" aborts the read
// (nothing applied); an empty value ends the scan; the collected keys are applied in a fixed
// order, each logged before it is parsed, and a value that does not parse stops there.
// Main thread only.

#include <functional>
#include <string>

#include "hearth/config/env_config.h"
#include "kiln/core/log.h"

namespace hearth {

// `outLogEnable` receives the parsed "isDebug" value; it sets `isDebug` and the console.
void ReadSdkConfig(const std::string& desFileName, EnvConfig& config, kiln::Log& log,
                   const std::function<void(bool)>& outLogEnable);

}  // namespace hearth
