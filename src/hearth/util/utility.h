#pragma once
// The toolbox of class-level operations the scripts call for what is awkward in Lua: reading a
// whole file, the download figures shown while resources update, and fitting the UI root to
// the screen. Stateless; ResizeWindow is main-thread only (it touches the current runtime's
// engine), the others are safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiln {
class GameObject;
}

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

  // Fits the letterbox bars "OutArea/up|down|left|right" under "UIRoot/RootCanvas" to a canvas
  // larger than the 1600 × 810 design area (shown with half the excess each, else hidden) and
  // answers the scale min(canvas height, 810) / 720 for the full-screen pictures; 1 without a
  // UI root.
  static float ResizeWindow();

  // "/" and the names from the root down to `go`, "/" between them: "/UIRoot/RootCanvas/okBtn".
  // Empty for none.
  [[nodiscard]] static std::string GetGameObjectPath(const kiln::GameObject* go);
};

}  // namespace hearth
