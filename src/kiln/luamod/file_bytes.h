#pragma once

// Whole-file reads and writes for the modules' load/dump functions. Pure C++ (no Lua calls), so
// callers keep the results in Lua-owned storage before touching the Lua stack again.

#include <string>

namespace kiln::luamod {

// Reads the whole file into `out`; on failure returns false and puts the reason in `error`.
[[nodiscard]] bool ReadFileBytes(const char* path, std::string* out, std::string* error);

// Writes `size` bytes to the file, replacing it; on failure returns false with the reason.
[[nodiscard]] bool WriteFileBytes(const char* path, const char* data, size_t size,
                                  std::string* error);

}  // namespace kiln::luamod
