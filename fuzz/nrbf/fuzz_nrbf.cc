// libFuzzer entry: any input must decode or fail cleanly; whatever decodes must print as
// JSON, and whatever binds as a manifest must survive write -> decode -> bind unchanged. The
// direct manifest decoder must agree with the graph path: what it decodes, the graph path
// decodes to the same records, and ManifestDecoder::Decode answers what the graph path does,
// errors included.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hearth/assets/nrbf/binder.h"
#include "hearth/assets/nrbf/json.h"
#include "hearth/assets/nrbf/manifest_decoder.h"
#include "hearth/assets/nrbf/reader.h"
#include "hearth/assets/nrbf/writer.h"

namespace {

void CheckDirectAgrees(std::span<const std::uint8_t> bytes,
                       const hearth::nrbf::Result<hearth::Manifest>& graph) {
  auto direct = hearth::ManifestDecoder::DecodeDirect(bytes);
  if (direct && (!graph.ok() || !(*direct == *graph))) std::abort();
  auto decoded = hearth::ManifestDecoder::Decode(bytes);
  if (decoded.ok() != graph.ok()) std::abort();
  if (decoded.ok() && !(*decoded == *graph)) std::abort();
  if (!decoded.ok() && (decoded.error().offset != graph.error().offset ||
                        decoded.error().reason != graph.error().reason)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto graph = hearth::nrbf::Decode(bytes);
  if (!graph.ok()) {
    if (graph.error().offset > size) std::abort();
    CheckDirectAgrees(bytes, graph.error());
    return 0;
  }
  (void)hearth::nrbf::GraphToJson(*graph);
  auto manifest = hearth::UBinder::Bind(*graph);
  CheckDirectAgrees(bytes, manifest);
  if (!manifest.ok()) return 0;
  (void)hearth::nrbf::ManifestToJson(*manifest);
  auto again = hearth::UBinder::Decode(hearth::nrbf::WriteManifest(*manifest));
  if (!again.ok() || !(*again == *manifest)) std::abort();
  auto direct = hearth::ManifestDecoder::DecodeDirect(hearth::nrbf::WriteManifest(*manifest));
  if (!direct || !(*direct == *manifest)) std::abort();
  return 0;
}
