#pragma once
// Named stopwatches for timing sections while the debug switch (`EnvConfig.isDebug`) is on;
// with it off Start and Stop return at once. Stopwatches come from the object pool and read
// the engine's clock, so a test with a manual clock measures exact milliseconds. Stop warns
// when a section took longer than its threshold ("耗时:" … "毫秒。"). Main thread only.

#include <cstdint>
#include <string>

namespace hearth {

class DebugUtil {
 public:
  static void Start(const std::string& key);
  // Elapsed whole milliseconds of `key`, 0 when the switch is off or `key` is not running.
  // A `threshold` of 0 means the default threshold.
  static std::int32_t Stop(const std::string& key, std::int32_t threshold = 0,
                           const std::string& info = "");
  static void SetThreshold(std::int32_t value);
  static std::int32_t defaultThreshold();
};

}  // namespace hearth
