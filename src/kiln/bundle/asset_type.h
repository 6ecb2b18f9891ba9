#pragma once
// The kinds of asset a bundle can hold, with their stable numbers in the bundle file.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiln {

enum class AssetType : std::uint8_t {
  TextAsset = 1,
  Texture2D = 2,
  Sprite = 3,
  SpriteAtlas = 4,
  AudioClip = 5,
  Font = 6,
  Material = 7,
  Shader = 8,
  Prefab = 9,
  Scene = 10,
  BitmapFont = 11,
};

// Any kind, for loads that do not filter by type.
inline constexpr std::optional<AssetType> kAnyAsset = std::nullopt;

std::string_view AssetTypeName(AssetType type);
std::optional<AssetType> ParseAssetType(std::string_view name);
bool IsKnownAssetType(std::uint8_t value);
// Whether an entry of type `entry` answers a load asking for `wanted`: any type for none, else
// the same type, and a bitmap font for a font too (it loads as one).
bool IsOfType(AssetType entry, std::optional<AssetType> wanted);

}  // namespace kiln
