/*
 * Converts asset kinds to and from their names through one shared table, and tests stored type
 * numbers and requested kinds.
 */
#include "kiln/bundle/asset_type.h"

#include <utility>

namespace kiln {
namespace {

// Both name lookups scan this table, so a kind without a row prints as "Unknown" and does not
// parse.
constexpr std::pair<AssetType, std::string_view> kNames[] = {
    {AssetType::TextAsset, "TextAsset"},   {AssetType::Texture2D, "Texture2D"},
    {AssetType::Sprite, "Sprite"},         {AssetType::SpriteAtlas, "SpriteAtlas"},
    {AssetType::AudioClip, "AudioClip"},   {AssetType::Font, "Font"},
    {AssetType::Material, "Material"},     {AssetType::Shader, "Shader"},
    {AssetType::Prefab, "Prefab"},         {AssetType::Scene, "Scene"},
    {AssetType::BitmapFont, "BitmapFont"},
};

}  // namespace

std::string_view AssetTypeName(AssetType type) {
  for (auto& [t, n] : kNames)
    if (t == type) return n;
  return "Unknown";
}

std::optional<AssetType> ParseAssetType(std::string_view name) {
  for (auto& [t, n] : kNames)
    if (n == name) return t;
  return std::nullopt;
}

bool IsOfType(AssetType entry, std::optional<AssetType> wanted) {
  return !wanted || entry == *wanted ||
         (*wanted == AssetType::Font && entry == AssetType::BitmapFont);
}

bool IsKnownAssetType(std::uint8_t value) {
  // Matches the enum's range: 0 and 12 are refused. A new kind must raise this bound.
  return value >= 1 && value <= 11;
}

}  // namespace kiln
