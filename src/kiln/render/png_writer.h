#pragma once
// Writes 8-bit RGBA pixels (rows from the top) as a PNG file. Any thread, on its own data.

#include <cstdint>
#include <string>
#include <vector>

namespace kiln {

[[nodiscard]] bool WritePng(const std::string& path, int width, int height,
                            const std::vector<std::uint8_t>& rgba, std::string& error);

}  // namespace kiln
