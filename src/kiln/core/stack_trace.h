#pragma once
// The current call stack as text, one frame per line ("  at function (module+offset)"),
// innermost first. Symbols are demangled where the binary exports them. Thread-safe.

#include <string>

namespace kiln {

// skip: frames to leave out above the caller of CaptureStackTrace.
std::string CaptureStackTrace(int skip = 0, int maxFrames = 48);

}  // namespace kiln
