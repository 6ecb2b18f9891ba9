#pragma once
// The current call stack as text, one frame per line, innermost first: "  at function
// (src/dir/file.cc:line)" where the build has debug lines (read with GCC's libbacktrace), else
// "  at function (module+0xoffset)" from the dynamic symbols. Thread-safe.

#include <string>

namespace kiln {

// skip: frames to leave out above the caller of CaptureStackTrace.
std::string CaptureStackTrace(int skip = 0, int maxFrames = 24);

}  // namespace kiln
