#pragma once
// One entry of a version list or of the virtual disk, and the small enumerations of the
// update system. Plain values; thread-compatible.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/update/binary_io.h"

namespace hearth::resfw {

enum class UpdateType : std::int32_t {
  builtIn = 0,            // installed with the package or by the main update
  update = 1,             // always downloaded by the main update
  laterUpdate = 2,        // downloaded by the deferred updater after start-up
  laterSelectUpdate = 3,  // downloaded only when chosen
};

enum class VerifyBy : std::int32_t { Size = 0, Hash = 1 };

// "builtIn", "update", ... ; none for a value outside the enumeration.
[[nodiscard]] std::optional<std::string_view> UpdateTypeName(std::int32_t value);
[[nodiscard]] std::optional<UpdateType> ParseUpdateType(std::string_view name);

struct VFile {
  std::string name;
  std::int64_t len = 0;
  std::string hash;
  std::int32_t updateType = 0;
  std::int64_t id = 0;       // position in the disk header; not stored
  std::int64_t offset = -1;  // data offset inside the disk; -1 when not inside one

  // The stored fields in their file order: name, len, hash, updateType.
  void Serialize(BinaryWriter& writer) const;
  // Reads the stored fields; throws FormatError on a malformed or negative-length record.
  void Deserialize(BinaryReader& reader);

  // Smallest stored record: three one-byte prefixes of empty strings would be 1+8+1+4.
  static constexpr std::size_t kMinStoredSize = 14;
};

struct UpdateBundleRef {
  std::string name;
  std::int32_t updateType = 0;
};

// Update type of each bundle, as the content tools may describe it.
struct UpdateTypeManifest {
  std::vector<UpdateBundleRef> bundles;
};

}  // namespace hearth::resfw
