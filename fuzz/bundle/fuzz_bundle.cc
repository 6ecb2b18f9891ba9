// libFuzzer entry: any image must open as a bundle or fail with an error text; whatever opens
// must keep every entry inside the image, and loading every entry (and every entry again by
// its name) must decode or fail cleanly.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kiln/bundle/asset_bundle.h"
#include "kiln/bundle/assets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto bundle =
      kiln::AssetBundle::LoadFromMemory(std::vector<std::uint8_t>(data, data + size), error);
  if (!bundle) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const auto& e : bundle->entries())
    if (e.offset > size || e.size > size - e.offset) std::abort();
  for (const auto& asset : bundle->LoadAllAssets()) {
    if (!asset || !asset->alive()) std::abort();
    if (auto font = std::dynamic_pointer_cast<kiln::Font>(asset)) {
      (void)font->LineHeight(16.f);
      (void)font->Advance(U'A', 16.f);
      (void)font->HasGlyph(U'\u4e2d');
    }
  }
  // Lookups by name must find an entry that exists; a second load answers the cached object.
  for (const auto& name : bundle->GetAllAssetNames()) {
    if (!bundle->Contains(name)) std::abort();
    (void)bundle->LoadAsset(name);
  }
  bundle->Unload(true);
  return 0;
}
