#pragma once
// UBinder maps a decoded stream to the manifest records by full class name ("resfw.Manifest",
// "resfw.AssetRef", "resfw.BundleRef"), whatever library the stream names. Members are matched
// by name: missing ones keep their defaults, unknown ones are ignored, and a member of the
// wrong kind is an error. Null strings bind as empty strings, null arrays as empty arrays and
// null array entries as default records, so indices into the arrays keep their meaning.
//
// Binding follows the records' fixed shape, so cycles in the graph cannot make it loop.
// Stateless and thread-safe.

#include <cstdint>
#include <span>

#include "hearth/assets/nrbf/graph.h"
#include "hearth/assets/nrbf/manifest_records.h"
#include "hearth/assets/nrbf/result.h"

namespace hearth {

class UBinder {
 public:
  // The graph's root as a manifest; errors carry the offset of the offending record.
  [[nodiscard]] static nrbf::Result<Manifest> Bind(const nrbf::Graph& graph);
  // Decode and Bind in one step.
  [[nodiscard]] static nrbf::Result<Manifest> Decode(std::span<const std::uint8_t> bytes);
};

}  // namespace hearth
