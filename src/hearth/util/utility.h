#pragma once
// The toolbox of class-level operations the scripts call for what is awkward in Lua. This
// header holds the members that need no engine: reading a whole file and the download
// figures shown while resources update. Stateless; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hearth {

class Utility {
 public:
  // Bytes to megabytes (1 / 1048576).
  static constexpr double BYTES_2_MB = 1.0 / 1048576;

  // The whole file, or none when it cannot be read or is longer than `size` bytes.
  [[nodiscard]] static std::optional<std::vector<std::uint8_t>> GetFileBinary(
      const std::string& path, std::int64_t size);

  // A download speed in bytes per second as "512.50B/s", "1.50KB/s" or "2.00MB/s".
  [[nodiscard]] static std::string GetDisplaySpeed(float downloadSpeed);

  // A byte count as "512.00B", "1023.00KB" (whole kilobytes) or "1.00MB".
  [[nodiscard]] static std::string GetDisplaySize(std::int64_t downloadSize);
};

}  // namespace hearth
