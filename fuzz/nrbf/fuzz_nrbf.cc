// libFuzzer entry: any input must decode or fail cleanly; whatever decodes must print as
// JSON, and whatever binds as a manifest must survive write -> decode -> bind unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hearth/assets/nrbf/binder.h"
#include "hearth/assets/nrbf/json.h"
#include "hearth/assets/nrbf/reader.h"
#include "hearth/assets/nrbf/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto graph = hearth::nrbf::Decode(bytes);
  if (!graph.ok()) {
    if (graph.error().offset > size) std::abort();
    return 0;
  }
  (void)hearth::nrbf::GraphToJson(*graph);
  auto manifest = hearth::UBinder::Bind(*graph);
  if (!manifest.ok()) return 0;
  (void)hearth::nrbf::ManifestToJson(*manifest);
  auto again = hearth::UBinder::Decode(hearth::nrbf::WriteManifest(*manifest));
  if (!again.ok() || !(*again == *manifest)) std::abort();
  return 0;
}
