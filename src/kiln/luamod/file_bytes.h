#pragma once

// Whole-file reads and writes for the modules' load/dump functions. Pure C++ (no Lua calls), so
// callers keep the results in Lua-owned storage before touching the Lua stack again.

#include <string>

namespace kiln::luamod {

// Reads the whole file into `out`; on failure returns false and puts the reason in `error`.
// `opened`, when given, tells whether the file could be opened (a directory can, on Linux, and
// then fails to read).
[[nodiscard]] bool ReadFileBytes(const char* path, std::string* out, std::string* error,
                                 bool* opened = nullptr);

// Writes `size` bytes to the file, replacing it; on failure returns false with the reason, and
// `opened` tells whether it got as far as opening the file.
[[nodiscard]] bool WriteFileBytes(const char* path, const char* data, size_t size,
                                  std::string* error, bool* opened = nullptr);

}  // namespace kiln::luamod
