#pragma once
// What the asset runtime reads from the engine of the current runtime: its log, real time
// since start-up, the frame number and the last frame's duration. Without an engine the
// times and frame read 0. Main thread only.

#include <string>
#include <string_view>

#include "kiln/core/log.h"

namespace kiln {
class Engine;
}

namespace hearth::resfw::env {

kiln::Log& Log();
kiln::Engine* Engine();
double RealNow();
int FrameCount();
float LastFrameDuration();

// The file name after the last '/' and that name without its extension.
std::string_view FileName(std::string_view path);
std::string_view FileNameWithoutExtension(std::string_view path);

}  // namespace hearth::resfw::env
