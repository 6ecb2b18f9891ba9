#pragma once
// JSON views of streams, for inspecting files: any stream as
// {"kind":"nrbf","root":...} with class names, libraries, members and typed values, and a
// manifest as {"kind":"manifest","activeVariants":[],"dirs":[],"assets":[...],"bundles":[...]}.
// Output is valid UTF-8 whatever the stream holds (bad sequences become U+FFFD).
//
// In the generic form each class object and array is written in full where first met, with
// its "id"; a later or cyclic mention is {"$ref":id}. Nesting is capped, and what lies deeper
// is listed under "objects", so the output is finite and the writer's stack bounded.
// Stateless and thread-safe.

#include <cstdint>
#include <span>
#include <string>

#include "hearth/assets/nrbf/graph.h"
#include "hearth/assets/nrbf/manifest_records.h"
#include "hearth/assets/nrbf/result.h"

namespace hearth::nrbf {

[[nodiscard]] std::string GraphToJson(const Graph& graph);
[[nodiscard]] std::string ManifestToJson(const Manifest& manifest);

// The manifest form when the root is a "resfw.Manifest", else the generic form.
[[nodiscard]] Result<std::string> InspectJson(std::span<const std::uint8_t> bytes);

}  // namespace hearth::nrbf
