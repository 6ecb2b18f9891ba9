#pragma once
// ManifestDecoder reads a manifest stream straight into the records, without building the
// generic object graph: each class record's members are mapped to record fields once, so
// ClassWithId instances bind without comparing names, and values wait as 16-byte slots only
// until references are resolved. It follows what Decode + UBinder accept for manifests:
// members in any order, metadata reuse, forward and backward references (strings included),
// null and null-run records, every one-dimensional array record, libraries anywhere, boxed
// values and classes it does not know (skipped, but checked like the reader checks them).
//
// Every stream the direct path does not follow (a method message, a manifest class naming a
// member twice) and every malformed one is handed to UBinder::Decode, so the result, and an
// error's offset and reason, are always those of the graph path. Stateless and thread-safe.

#include <cstdint>
#include <optional>
#include <span>

#include "hearth/assets/nrbf/manifest_records.h"
#include "hearth/assets/nrbf/result.h"

namespace hearth {

class ManifestDecoder {
 public:
  [[nodiscard]] static nrbf::Result<Manifest> Decode(std::span<const std::uint8_t> bytes);
  // The direct path alone: none where Decode hands the stream to the graph path.
  [[nodiscard]] static std::optional<Manifest> DecodeDirect(std::span<const std::uint8_t> bytes);
};

}  // namespace hearth
